// Imported first by the page script, so the start-up calls leave while the rest loads.
import { startCalls } from './start-calls';

startCalls();
// The editor's font faces load now, while the rest of the script is evaluated, not when the
// first lines are laid out: a face that arrives after that lays the whole sheet out again,
// and it is the default editor font. Text, results and headers, in the plain-ASCII subset.
for (const weight of [400, 500, 600]) {
  document.fonts.load(`${weight} 1em 'JetBrains Mono'`, '0').catch(() => undefined);
}
