// Imported first by the page script, so the start-up calls leave while the rest loads.
import { startCalls } from './start-calls';

startCalls();
