import { NoticeDetail } from "../../../foundation/chat";

/** Body of the overlay `notification` in the player workspace. */
export default function PlayerNoticeBody() {
  return <NoticeDetail workspace="user" />;
}
