import { mountPage, WORKER_OPENING_MESSAGE } from '../foundation/loading'

mountPage(() => import('./WorkerPage'), WORKER_OPENING_MESSAGE)
