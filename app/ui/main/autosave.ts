// Saves a sheet's text a moment after the last edit, one save at a time, and tries a failed
// save again later. It knows nothing of sheets: it is handed a save function.

export interface AutosaveOptions {
  save: (text: string) => Promise<unknown>;
  delay: number;
  retryDelay: number;
  onResult: (failure: unknown) => void; // null after a success
  // Shared by every Autosave of one sheet, so that one never writes over a newer text.
  ledger?: SaveLedger;
}

// Orders the texts of one sheet across all its showings. Every text gets a ticket when it
// is handed in; the writes of one ledger run one at a time, and a write whose ticket is
// older than one already written is skipped: a late retry of an earlier showing would
// otherwise put an old text back over the file.
export class SaveLedger {
  private static tickets = 0;
  private newestWritten = 0;
  private tail: Promise<unknown> = Promise.resolve();
  private running = 0;

  static ticket(): number {
    SaveLedger.tickets += 1;
    return SaveLedger.tickets;
  }

  // Resolves true once written, false when skipped as stale; rejects when the write fails.
  // With no write of this sheet under way, the write starts at once.
  write(ticket: number, write: () => Promise<unknown>): Promise<boolean> {
    const run = async () => {
      if (ticket < this.newestWritten) return false;
      await write();
      this.newestWritten = Math.max(this.newestWritten, ticket);
      return true;
    };
    const turn = this.running === 0 ? run() : this.tail.then(run);
    this.running += 1;
    const done = turn.then(
      () => undefined,
      () => undefined,
    );
    this.tail = done.then(() => {
      this.running -= 1;
    });
    return turn;
  }
}

// A text, or what gives it when asked: an editor hands in its document, which becomes a
// string once, when it is saved, not at every keystroke.
export type SavedText = string | (() => string);

interface Pending {
  text: SavedText;
  ticket: number;
}

export class Autosave {
  private pending: Pending | null = null;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private running: Promise<void> | null = null;
  private readonly ledger: SaveLedger;

  constructor(private readonly options: AutosaveOptions) {
    this.ledger = options.ledger ?? new SaveLedger();
  }

  get idle(): boolean {
    return this.pending === null && this.running === null;
  }

  change(text: SavedText): void {
    this.pending = { text, ticket: SaveLedger.ticket() };
    this.restartTimer(this.options.delay);
  }

  discard(): void {
    this.pending = null;
    this.stopTimer();
  }

  // Never rejects: a failure goes to onResult and the text waits for its retry.
  async flush(): Promise<void> {
    if (this.running) {
      await this.running;
      return this.flush();
    }
    const pending = this.pending;
    if (!pending) return;
    this.stopTimer();
    this.pending = null;
    // A retry saves the same string.
    const taken = { text: typeof pending.text === 'string' ? pending.text : pending.text(), ticket: pending.ticket };
    this.running = this.saveNow(taken);
    return this.running;
  }

  private async saveNow(taken: Pending & { text: string }): Promise<void> {
    let failure: unknown = null;
    let failed = false;
    try {
      await this.ledger.write(taken.ticket, () => this.options.save(taken.text));
    } catch (caught) {
      failure = caught;
      failed = true;
    }
    this.running = null;
    if (!failed) {
      this.options.onResult(null);
      return;
    }
    // A newer text that came during the save replaces the failed one.
    if (!this.pending) this.pending = taken;
    this.options.onResult(failure);
    this.restartTimer(this.options.retryDelay);
  }

  private restartTimer(ms: number): void {
    this.stopTimer();
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.flush();
    }, ms);
  }

  private stopTimer(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}
