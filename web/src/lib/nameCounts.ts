// Counts per name, where the names come from outside the page (applications, addresses,
// sites). The records have no prototype, so a name that a plain object already answers to
// ("constructor", "toString", "__proto__") is counted like any other.

export type NameCounts = Record<string, number>;

export function emptyCounts(): NameCounts {
  return Object.create(null) as NameCounts;
}

/** The count under this name; 0 when the record has none of its own. */
export function countOf(counts: NameCounts, name: string): number {
  return Object.prototype.hasOwnProperty.call(counts, name) ? (counts[name] as number) : 0;
}

/** A new record: the given one with `amount` added under the name. */
export function withAdded(counts: NameCounts, name: string, amount: number): NameCounts {
  const next = Object.assign(emptyCounts(), counts);
  next[name] = countOf(counts, name) + amount;
  return next;
}
