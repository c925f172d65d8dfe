// Answers that carry money or state changes are checked before use, inside the write's task,
// so that one failing the check leaves the outcome unknown and the runner keeps its requestId.

export const UNCONFIRMED_MESSAGE = '暂未确认操作结果，请稍后查看订单记录'

/** A write's answer that failed its check: treated as an unknown outcome, never merged. */
export class UnconfirmedAnswer extends Error {
  override name = 'UnconfirmedAnswer'
  constructor(message: string = UNCONFIRMED_MESSAGE) {
    super(message)
  }
}

export type AnswerRecord = Record<string, unknown>

/** The order record of an answer: an object with an id, the expected one when given. */
export function confirmOrder(answer: unknown, orderId?: string): AnswerRecord {
  if (typeof answer !== 'object' || answer === null || Array.isArray(answer)) throw new UnconfirmedAnswer()
  const id = (answer as AnswerRecord).id
  if (id === undefined || id === null || id === '') throw new UnconfirmedAnswer()
  if (orderId !== undefined && String(id) !== orderId) throw new UnconfirmedAnswer()
  return answer as AnswerRecord
}
