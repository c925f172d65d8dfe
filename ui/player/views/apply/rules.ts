// The worker application's rules: which actions a status allows, what a draft must hold and
// what proof file may be attached.
import type { Row } from "../../../foundation/frame";

export const APPLY_TEXT = {
  required: "请填写打手昵称和服务介绍",
  phone: "请填写有效的联系电话",
  agreement: "请先勾选入驻服务约定",
  proofFile: "请选择 10MB 以内的 PNG、JPG 或 PDF 文件",
  proofRead: "读取证明材料失败，请重试",
  onlyWaiting: "仅待审核申请可以撤回，请刷新核对。",
  withdrawUnverified: "撤回结果暂无法核验，请重新读取申请。",
  withdrawUnknown: "撤回结果待确认，请先刷新申请状态。若已撤回，可直接修改后重新提交。",
  withdrawn: "申请已撤回。你可以修改资料，再重新提交审核。",
  refreshed: "已刷新申请，请关闭窗口查看当前状态。",
} as const;

export const SERVERS = ["PC端 · QQ区", "PC端 · 微信区"] as const;
export const SCHEDULES = ["18:00 – 24:00", "09:00 – 18:00", "时间灵活"] as const;
export const PROOF_TYPES = ["游戏段位", "战绩证明", "其他"] as const;
export const MAX_PROOF_BYTES = 10_485_760;

export interface Application {
  id: string;
  applicantId: string;
  status: string;
  revision: number;
  time: string;
  reviewNote: string;
  reviewTime: string;
  details: Record<string, string>;
}

export interface ApplicationDraft {
  name: string;
  phone: string;
  game: string;
  server: string;
  service: string;
  schedule: string;
  intro: string;
  proofType: string;
  proof: string;
  agreed: boolean;
  proofContent: string | null;
}

export function readApplication(row: Row): Application | null {
  if (typeof row.id !== "string" || typeof row.status !== "string" || typeof row.revision !== "number") return null;
  const details: Record<string, string> = {};
  if (row.details && typeof row.details === "object") {
    for (const [key, value] of Object.entries(row.details as Row)) if (typeof value === "string") details[key] = value;
  }
  const text = (value: unknown) => (typeof value === "string" ? value : "");
  return {
    id: row.id, applicantId: String(row.applicantId ?? ""), status: row.status, revision: row.revision,
    time: text(row.time), reviewNote: text(row.reviewNote), reviewTime: text(row.reviewTime), details,
  };
}

/** What the player may do with an application of this status (none: a new one). */
export function allowedActions(status: string | null): { edit: boolean; withdraw: boolean } {
  if (status === null) return { edit: true, withdraw: false };
  if (status === "待审核") return { edit: false, withdraw: true };
  if (status === "待补充" || status === "已撤回") return { edit: true, withdraw: false };
  return { edit: false, withdraw: false };
}

export function newDraft(accountName: string): ApplicationDraft {
  return {
    name: accountName, phone: "", game: "三角洲行动", server: SERVERS[0], service: "组队陪练", schedule: SCHEDULES[0],
    intro: "", proofType: PROOF_TYPES[0], proof: "", agreed: false, proofContent: null,
  };
}

export function draftFrom(application: Application, accountName: string): ApplicationDraft {
  const base = newDraft(accountName);
  const d = application.details;
  return {
    ...base,
    name: d.name ?? base.name, phone: d.phone ?? "", game: d.game || base.game, server: d.server || base.server,
    service: d.service || base.service, schedule: d.schedule || base.schedule, intro: d.intro ?? "",
    proofType: d.proofType || base.proofType, proof: d.proof ?? "",
  };
}

/** The first problem of a draft, in the order the form checks them; empty when it may be sent. */
export function draftProblem(draft: ApplicationDraft): string {
  if (!draft.name.trim() || !draft.intro.trim()) return APPLY_TEXT.required;
  if (!/^1\d{10}$/.test(draft.phone.trim())) return APPLY_TEXT.phone;
  if (!draft.agreed) return APPLY_TEXT.agreement;
  return "";
}

export function proofFileProblem(file: { name: string; size: number }): string {
  if (!/\.(png|jpe?g|pdf)$/i.test(file.name) || file.size > MAX_PROOF_BYTES) return APPLY_TEXT.proofFile;
  return "";
}

/** The withdrawal answer proves the withdrawal: same id, withdrawn, a newer revision. */
export function provesWithdrawal(answer: unknown, id: string, sentRevision: number): Application | null {
  if (typeof answer !== "object" || answer === null) return null;
  const application = readApplication(answer as Row);
  if (!application || application.id !== id || application.status !== "已撤回" || application.revision <= sentRevision) return null;
  return application;
}
