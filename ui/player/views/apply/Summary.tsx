import { useState } from "react";
import { apiRequest } from "../../../foundation/api";
import { Badge, formatTime, KeyValueList } from "../../../foundation/components";
import { useFrameActions } from "../../../foundation/frame";
import { loadErrorText } from "../../../foundation/feature-data";
import type { Application } from "./rules";

async function downloadProof(id: string) {
  const answer = await apiRequest<{ content?: unknown; mime?: unknown; filename?: unknown }>(`/api/applications/${encodeURIComponent(id)}/proof`);
  if (typeof answer?.content !== "string" || typeof answer.filename !== "string") throw new Error("证明材料无法读取");
  const bytes = Uint8Array.from(atob(answer.content), (c) => c.charCodeAt(0));
  const url = URL.createObjectURL(new Blob([bytes], { type: typeof answer.mime === "string" ? answer.mime : "application/octet-stream" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = answer.filename;
  link.click();
  setTimeout(() => URL.revokeObjectURL(url), 0);
}

/** The application as the player sees it: who, status, details, proof and review. */
export function Summary({ application }: { application: Application }) {
  const { notify } = useFrameActions();
  const [loading, setLoading] = useState(false);
  const d = application.details;
  const items: Array<[string, React.ReactNode]> = [
    ["申请编号", application.id],
    ["申请时间", formatTime(application.time)],
    ["擅长服务", d.service ?? "—"],
    ["服务区服", d.server ?? "—"],
  ];
  if (d.phone) items.push(["联系电话", d.phone], ["每日服务时段", d.schedule ?? "—"], ["服务介绍", d.intro ?? "—"]);
  if (d.proof) {
    items.push([
      "能力证明",
      <button
        key="proof"
        type="button"
        className="apply-proof-link"
        disabled={loading}
        onClick={() => {
          setLoading(true);
          downloadProof(application.id)
            .catch((error: unknown) => notify(loadErrorText(error), "error"))
            .finally(() => setLoading(false));
        }}
      >
        {`${d.proofType ?? "其他"} · ${d.proof} ↓`}
      </button>,
    ]);
  }
  if (application.reviewNote) items.push(["审核时间", formatTime(application.reviewTime)], ["审核意见", application.reviewNote]);
  return (
    <div className="apply-summary">
      <p className="apply-summary__head">
        <strong>{d.name ?? ""}</strong> <Badge>{application.status}</Badge>
      </p>
      <KeyValueList items={items} />
    </div>
  );
}
