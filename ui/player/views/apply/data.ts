import { useMemo } from "react";
import { useFrameAccount } from "../../../foundation/frame";
import { useRecruitment } from "../../frame";
import { readApplication, type Application } from "./rules";

/** The account's own application (the newest), with the list's state. */
export function useOwnApplication() {
  const account = useFrameAccount();
  const recruitment = useRecruitment();
  const own = useMemo<Application | null>(() => {
    for (const row of recruitment.data) {
      const application = readApplication(row);
      if (application && application.applicantId === String(account.id)) return application;
    }
    return null;
  }, [recruitment.data, account.id]);
  /** Puts an answered application in place of its entry at once. */
  const replace = (application: Application) => {
    const others = recruitment.data.filter((row) => row.id !== application.id);
    recruitment.install([application as unknown as Record<string, unknown>, ...others]);
  };
  return { own, ready: recruitment.ready, error: recruitment.error, refresh: recruitment.refresh, replace };
}
