import { useFeatureData } from "../../../foundation/feature-data";
import { useFrameAccount } from "../../../foundation/frame";
import type { Row } from "./rules";

const EMPTY: Row = { records: [], giftIncome: [] };

function readStore(answer: unknown): Row {
  if (typeof answer !== "object" || answer === null || Array.isArray(answer)) throw new Error("礼物数据格式不正确");
  return answer as Row;
}

/** The worker's gift store: gifts received and their income rows. */
export function useWorkerGifts() {
  const account = useFrameAccount();
  return useFeatureData<Row>({ role: "worker", accountId: account.id, path: "/api/gifts", initial: EMPTY, feature: "gifts", read: readStore });
}
