import { Button } from "./basics";
import { Dialog } from "./dialog";

export interface LeaveDialogProps {
  open: boolean;
  title: string;
  description: string;
  /** The button that keeps the input (focused first). */
  stay: string;
  /** The button that leaves without it. */
  leave: string;
  onStay: () => void;
  onLeave: () => void;
}

/** Asks before leaving unsaved input: staying is the first choice, leaving the dangerous one. */
export function LeaveDialog({ open, title, description, stay, leave, onStay, onLeave }: LeaveDialogProps) {
  return (
    <Dialog
      open={open}
      title={title}
      description={description}
      onClose={onStay}
      footer={
        <>
          <Button onClick={onStay} data-autofocus="">{stay}</Button>
          <Button variant="danger" onClick={onLeave}>{leave}</Button>
        </>
      }
    />
  );
}
