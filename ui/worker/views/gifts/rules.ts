// The received gifts' figures, summed in cents so that 0.10 + 0.20 is 0.30.
export type Row = Record<string, unknown>;

export const recordsOf = (value: unknown): Row[] => {
  const list = typeof value === "object" && value !== null ? (value as Row).records : undefined;
  return Array.isArray(list) ? list.filter((r): r is Row => typeof r === "object" && r !== null) : [];
};
export const incomeOf = (value: unknown): Row[] => {
  const list = typeof value === "object" && value !== null ? (value as Row).giftIncome : undefined;
  return Array.isArray(list) ? list.filter((r): r is Row => typeof r === "object" && r !== null) : [];
};

export const centsOfYuan = (value: unknown): number => {
  const n = typeof value === "number" ? value : typeof value === "string" ? Number(value) : Number.NaN;
  return Number.isFinite(n) ? Math.round(n * 100) : 0;
};

export const yuanText = (cents: number): string => `¥${(cents / 100).toFixed(2)}`;

export function giftFigures(records: readonly Row[]) {
  const totalCents = records.reduce((sum, record) => sum + centsOfYuan(record.total), 0);
  const quantity = records.reduce((sum, record) => sum + (typeof record.quantity === "number" ? record.quantity : 0), 0);
  const senders = new Set(records.map((record) => String(record.sender ?? "")).filter(Boolean)).size;
  return { total: yuanText(totalCents), quantity, count: records.length, senders };
}
