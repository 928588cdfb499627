// The screens after sign-in, a later part of the page's script (src/parts.ts): the list, the
// account card and the cards of the authorization and delivery screens. A signed-out start
// shows the sign-in card (src/components/SignInCard.tsx, in the script itself) without them.
export { AccountCardView } from './AccountCard'
export {
  ArrivalCardView,
  AuthorizationCardView,
  FolderCardView,
  RefusedCardView,
  TransferCardView,
} from './Cards'
export { ListScreen } from './ListScreen'
