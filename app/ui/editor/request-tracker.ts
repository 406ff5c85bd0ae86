// Bookkeeping of an editor page's `evaluate` requests: numbers them, keeps what is needed
// to place each reply, and drops a reply once a newer one has been delivered.
import { ChangeSet, type Text } from '@codemirror/state';

export class RequestTracker<P> {
  private lastStarted = 0;
  private lastSettled = 0;
  // Map keeps the order of starting, so the older requests come first.
  private readonly pending = new Map<number, P>();

  start(payload: P): number {
    this.lastStarted += 1;
    this.pending.set(this.lastStarted, payload);
    return this.lastStarted;
  }

  update(change: (payload: P) => P): void {
    for (const [id, payload] of this.pending) this.pending.set(id, change(payload));
  }

  // The payload when the reply is to be delivered; undefined when it is stale or unknown.
  settle(id: number): P | undefined {
    const payload = this.pending.get(id);
    const known = this.pending.delete(id);
    if (!known || id <= this.lastSettled) return undefined;
    this.lastSettled = id;
    // Their replies can only be older than the one just delivered.
    for (const older of this.pending.keys()) if (older < id) this.pending.delete(older);
    return payload;
  }

  fail(id: number): void {
    this.pending.delete(id);
  }

  // Forgets every pending request, for a page that replaces its editor's state.
  clear(): void {
    this.pending.clear();
  }

  get size(): number {
    return this.pending.size;
  }
}

// What an editor page records per request: the document whose text was sent and the
// changes that lead from it to the editor's current document.
export interface SheetRequest {
  doc: Text;
  changes: ChangeSet;
}

// A document's text: its lines joined at once, which on a long sheet is a few times quicker
// than the document's own toString.
export function sheetText(doc: Text): string {
  return doc.toJSON().join('\n');
}

export function sheetRequest(doc: Text): SheetRequest {
  return { doc, changes: ChangeSet.empty(doc.length) };
}

// For `update`: carries a request across the changes of one editor update.
export function followEdits(changes: ChangeSet): (request: SheetRequest) => SheetRequest {
  return (request) => ({ doc: request.doc, changes: request.changes.compose(changes) });
}
