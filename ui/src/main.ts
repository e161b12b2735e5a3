import './app.css';
import { mount } from 'svelte';
import App from './App.svelte';
import { startTheme } from './lib/theme';

startTheme();
mount(App, { target: document.getElementById('app')! });
