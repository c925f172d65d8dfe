import { PageHeading } from "../../../foundation/components";
import { OrderList } from "../pool/OrderList";

export default function MyOrders() {
  return (
    <div className="pool">
      <PageHeading title="我的订单" subtitle="接单、服务、结单，全程在这里推进。" />
      <OrderList pool={false} />
    </div>
  );
}
