import { NoticeDetail } from "../../../foundation/chat";

/** Body of the overlay `notification` in the worker workspace. */
export default function WorkerNoticeBody() {
  return <NoticeDetail workspace="worker" />;
}
