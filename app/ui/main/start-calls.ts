// The main window's first backend calls, all sent at once the moment the page's script
// runs, before the editor's code is even evaluated: the settings, the subscriptions, the
// first sheet and the sheet list, then that sheet's text and its results. The controller
// takes them when it is built; nothing waits for what it does not need.
import {
  commandApi,
  onEvent,
  unpackResults,
  type BackendEvent,
  type BackendEvents,
  type LineResult,
  type OpenedSheet,
  type SheetEntry,
  type Settings,
} from '../shared';
import { asEditorText } from './editor-text';

export const mainEvents = [
  'settings-changed',
  'sheets-changed',
  'sheet-changed-on-disk',
  'sheet-file-problem',
  'append-line',
  'new-sheet-requested',
  'update-status',
] as const satisfies readonly BackendEvent[];

// Above this length a sheet's results would ask more memory of the machine than it may
// have: such a sheet is shown and saved, not calculated, and says so.
export const longestCalculatedSheet = 64 * 1024 * 1024;

type MainEvent = (typeof mainEvents)[number];
export type MainEventHandlers = { [E in MainEvent]: (payload: BackendEvents[E]) => void };

// The events that came before the page could handle them, handed over in their order.
class EventInbox {
  private handlers: MainEventHandlers | null = null;
  private readonly waiting: Array<() => void> = [];

  deliver<E extends MainEvent>(event: E, payload: BackendEvents[E]): void {
    const handle = () => (this.handlers as MainEventHandlers)[event](payload);
    if (this.handlers) handle();
    else this.waiting.push(handle);
  }

  attach(handlers: MainEventHandlers): void {
    this.handlers = handlers;
    for (const handle of this.waiting.splice(0)) {
      try {
        handle();
      } catch (failure) {
        console.error(failure);
      }
    }
  }
}

export interface FirstSheet {
  entry: SheetEntry;
  // open_sheet's reply; a failure is the open's.
  text: Promise<string>;
  // evaluate of that text with the sheet's id, sent once the text came; none when the
  // text is too long to calculate or could not be read.
  results: Promise<LineResult[] | null>;
}

export interface StartCalls {
  settings: Promise<Settings>;
  // Every subscription stands; events are kept until the page attaches its handlers.
  subscribed: Promise<unknown>;
  inbox: EventInbox;
  sheets: Promise<[SheetEntry, SheetEntry[]]>;
  first: Promise<FirstSheet>;
}

function openedSheet(reply: OpenedSheet): FirstSheet {
  performance.mark('pellan:first-evaluate-answered');
  const text = reply.openError === undefined ? Promise.resolve(reply.text ?? '') : Promise.reject(reply.openError);
  const results = Promise.resolve(reply.results ? unpackResults(reply.results) : null);
  return { entry: reply.entry, text, results };
}

// Opened and calculated one call after the other.
function openSheet(entry: SheetEntry): FirstSheet {
  const text = commandApi.openSheet(entry.id);
  const results = text.then(
    (opened) => {
      const src = asEditorText(opened);
      if (src.length > longestCalculatedSheet) return null;
      performance.mark('pellan:first-evaluate-sent');
      return commandApi.evaluatePacked(src, entry.id).then((results) => {
        performance.mark('pellan:first-evaluate-answered');
        return results;
      });
    },
    () => null,
  );
  return { entry, text, results };
}

function sendStartCalls(): StartCalls {
  const inbox = new EventInbox();
  // The subscriptions go first, so no change after the list is read can pass unheard.
  const subscribed = Promise.all(
    mainEvents.map((event) => onEvent(event, (payload) => inbox.deliver(event, payload as never))),
  );
  const settings = commandApi.getSettings();
  // The first sheet comes opened and calculated in the same reply: the page's script is
  // busy while it starts, and a call that waits for the answer of another waits for that.
  const opening = commandApi.openInitialSheet(longestCalculatedSheet);
  const sheets = Promise.all([opening.then((reply) => ('entry' in reply ? reply.entry : reply)), commandApi.listSheets()]);
  const first = opening.then((reply) => ('entry' in reply ? openedSheet(reply) : openSheet(reply)));
  // Whoever takes them handles their failures; until then none is reported twice.
  for (const call of [settings, subscribed, sheets, first]) call.catch(() => undefined);
  void first.then(({ text, results }) => {
    text.catch(() => undefined);
    results.catch(() => undefined);
  }, () => undefined);
  return { settings, subscribed, inbox, sheets, first };
}

let started: StartCalls | null = null;

// Sends the calls unless they went already.
export function startCalls(): StartCalls {
  started ??= sendStartCalls();
  return started;
}
