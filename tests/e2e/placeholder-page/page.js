// Stands in for the real page: one command, one event.
const host = window.__VELLORIN_HOST__;
const show = (id, text) => (document.getElementById(id).textContent = text);
host.invoke('get_settings').then((s) => show('settings', JSON.stringify(s)), (e) => show('settings', 'error: ' + e));
host.listen('window://shown', (e) => show('event', e.event + ' #' + e.id));
