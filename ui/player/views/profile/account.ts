import { useEffect, useState } from "react";
import { apiRequest, onUiEvent, UI_EVENTS } from "../../../foundation/api";

export interface PhoneInfo {
  state: "loading" | "ready" | "failed";
  maskedPhone: string;
  error: string;
}

/** The bound phone, re-read on every "orvex:refresh". */
export function usePhoneInfo(): PhoneInfo {
  const [info, setInfo] = useState<PhoneInfo>({ state: "loading", maskedPhone: "", error: "" });
  useEffect(() => {
    let sequence = 0;
    const load = () => {
      const mine = ++sequence;
      apiRequest<{ maskedPhone?: unknown }>("/api/account/phone")
        .then((answer) => {
          if (mine !== sequence) return;
          setInfo({ state: "ready", maskedPhone: typeof answer?.maskedPhone === "string" ? answer.maskedPhone : "", error: "" });
        })
        .catch((error: unknown) => {
          if (mine !== sequence) return;
          setInfo((old) => ({ ...old, state: "failed", error: error instanceof Error ? error.message : "" }));
        });
    };
    load();
    const stop = onUiEvent(UI_EVENTS.refresh, load);
    return () => {
      sequence += 1;
      stop();
    };
  }, []);
  return info;
}

export function phoneText(info: PhoneInfo): string {
  if (info.state === "loading") return "读取中…";
  if (info.state === "failed") return "暂时无法读取";
  return info.maskedPhone || "未绑定";
}
