import { mountPage, PLAYER_OPENING_MESSAGE } from '../foundation/loading'

mountPage(() => import('./PlayerPage'), PLAYER_OPENING_MESSAGE)
