import { ChatView } from "../../../foundation/chat";

/** The worker's page `chat`: conversations of accepted orders and the support channel. */
export default function WorkerChat() {
  return <ChatView workspace="worker" />;
}
