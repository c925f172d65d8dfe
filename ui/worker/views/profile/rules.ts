// The public profile form, the request bodies the worker's dialogs send, and the requests data.
import { useFeatureData } from "../../../foundation/feature-data";
import { useFrameAccount } from "../../../foundation/frame";

export type Row = Record<string, unknown>;

export const REGIONS = ["PC端 · QQ区", "PC端 · 微信区", "移动端 · QQ区", "移动端 · 微信区"] as const;
export const BIO_MAX = 300;
export const REQUESTS_INTERVAL_MS = 12_000;

export interface PublicProfile {
  publicBio: string;
  certifiedTags: string[];
  certifiedServices: string[];
  publicServers: string[];
  parallel: number | null;
  platformLimit: number;
}

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : []);

export function readProfile(answer: unknown): PublicProfile {
  const row = (typeof answer === "object" && answer !== null ? answer : {}) as Row;
  const limit = typeof row.platformLimit === "number" && Number.isFinite(row.platformLimit) ? row.platformLimit : 0;
  return {
    publicBio: typeof row.publicBio === "string" ? row.publicBio : "",
    certifiedTags: texts(row.certifiedTags),
    certifiedServices: texts(row.certifiedServices),
    publicServers: texts(row.publicServers),
    parallel: typeof row.parallel === "number" ? row.parallel : null,
    platformLimit: limit,
  };
}

export interface ProfileForm {
  bio: string;
  servers: string[];
  parallel: string;
}

export function formOf(profile: PublicProfile): ProfileForm {
  return {
    bio: profile.publicBio,
    servers: REGIONS.filter((region) => profile.publicServers.includes(region)),
    parallel: String(profile.parallel ?? profile.platformLimit),
  };
}

/** Field errors by name; the personal limit exists only while the platform has one. */
export function validateProfile(form: ProfileForm, platformLimit: number): Record<string, string> {
  const errors: Record<string, string> = {};
  const bio = form.bio.trim();
  if (!bio) errors.bio = "请填写公开简介";
  else if (Array.from(bio).length > BIO_MAX) errors.bio = `公开简介不能超过${BIO_MAX}个字`;
  if (platformLimit !== 0) {
    const text = form.parallel.trim();
    const value = Number(text);
    if (!text) errors.parallel = "请填写个人并行上限";
    else if (!/^\d+$/.test(text) || value < 1 || value > 10) errors.parallel = "个人并行上限须为 1～10 的整数";
  }
  return errors;
}

/** The PUT body: `parallel` only when the platform limits parallel orders. */
export function profileBody(form: ProfileForm, platformLimit: number): Row {
  const body: Row = { bio: form.bio.trim(), servers: REGIONS.filter((region) => form.servers.includes(region)) };
  if (platformLimit !== 0) body.parallel = Number(form.parallel.trim());
  return body;
}

/** "处罚申诉" for a penalty id (P and digits), else a review appeal. */
export function appealKind(target: string): string {
  return /^P\d+$/.test(target) ? "处罚申诉" : "评价申诉";
}

/** The body of a request filed from a worker dialog. */
export function requestBody(id: string, values: Row, routeTarget: string): Row {
  const files = Array.isArray(values.files) ? values.files : [];
  const file = files[0] ?? null;
  const text = (label: string) => (typeof values[label] === "string" ? (values[label] as string) : "");
  if (id === "qualification") return { kind: "资质审核", target: "", description: `资质类型：${text("资质类型")}`, file };
  if (id === "appeal") return { kind: appealKind(routeTarget), target: routeTarget, description: text("申诉原因"), file };
  return { kind: "会话举报", target: routeTarget, description: [text("举报原因"), text("说明")].filter(Boolean).join(" · "), file };
}

export const requestsOf = (value: unknown): Row[] =>
  Array.isArray(value) ? value.filter((entry): entry is Row => typeof entry === "object" && entry !== null && !Array.isArray(entry)) : [];

/** The worker's requests and appeals, polled every 12 s and on the feature change `requests`. */
export function useRequests() {
  const account = useFrameAccount();
  return useFeatureData<Row[]>({
    role: "worker", accountId: account.id, path: "/api/requests", initial: [], feature: "requests",
    intervalMs: REQUESTS_INTERVAL_MS, read: requestsOf,
  });
}
