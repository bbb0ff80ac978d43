// Module script of the fixture page set: proves module scripts run.
document.documentElement.dataset.moduleRan = 'yes';
const status = document.createElement('p');
status.id = 'fixture-status';
status.textContent = 'ようこそ';
document.getElementById('root').append(status);
