// Module script of the fixture page set: fills the root as the real pages do.
const heading = document.createElement('h1');
heading.textContent = 'molvarin！Launcher';
const status = document.createElement('p');
status.textContent = 'ようこそ';
const logo = document.createElement('img');
logo.src = '/assets/logo.svg';
logo.width = 64;
document.getElementById('root').append(heading, status, logo);
