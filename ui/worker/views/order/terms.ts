// "本单服务约定": the order's fixed rules as the worker reads them.
type Row = Record<string, unknown>;
const asRow = (value: unknown): Row | null => (typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Row) : null);

function withUnit(value: unknown, unit: string, fallback: string): string {
  const n = Number(value);
  return value !== null && value !== undefined && Number.isFinite(n) && n !== 0 ? `${n} ${unit}` : fallback;
}

export function termsRows(order: Row): Array<[string, string]> {
  const rules = asRow(order.orderRules);
  const terms = asRow(order.serviceTerms);
  if (!rules && !terms) return [];
  const offline = order.source === "offline";
  const rows: Array<[string, string]> = [];
  if (terms?.standard) rows.push(["履约标准", String(terms.standard)]);
  if (offline) rows.push(["售后约定", "线下售后请联系发单客服处理。"]);
  else if (terms?.refundPolicy) rows.push(["售后约定", String(terms.refundPolicy)]);
  if (!rules) return rows;
  if (!offline) rows.push(["付款时限", withUnit(rules.paymentMinutes, "分钟", "不限时")]);
  rows.push(["派单邀请", withUnit(rules.invitationMinutes, "分钟", "不自动释放")]);
  rows.push(["服务时限", withUnit(rules.serviceHours, "小时", "未设时限")]);
  rows.push(["客户验收", offline ? "由发单客服核对结单凭证后验收" : withUnit(rules.acceptanceHours, "小时后自动验收", "由客户确认")]);
  rows.push(["售后申请", offline ? "联系发单客服处理线下售后" : withUnit(rules.afterSaleDays, "天内可申请退款", "未设申请期限")]);
  rows.push(["取消约定", offline ? "联系发单客服；本平台不执行线下退款" : rules.allowCancel ? "服务开始前可申请取消" : "付款后需联系平台处理"]);
  const income = asRow(order.workerIncome);
  rows.push(["结算周期", order.status === "已完成" && income?.status === "已结算" ? "保留原结算记录" : `验收后至少 ${Math.max(3, Number(rules.settlementDays) || 3)} 天，到期自动入账`]);
  const limit = order.parallelLimit ?? rules.maxParallel;
  rows.push(["打手同时接单上限", withUnit(limit, "单", "不限")]);
  return rows;
}
