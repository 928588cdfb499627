// The page's side of the shell: the one object the shell puts on the window, and the
// table of commands the screens send. Outside the shell (development) every command is a
// promise already fulfilled that does nothing.
import type { AccountListName } from './view'

export type Unlisten = () => void
export type Handler = (payload: unknown) => void

export interface ShellInterface {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>
  listen(event: string, handler: Handler): Promise<Unlisten>
  unlisten(event: string, handler: Handler): void
}

declare global {
  interface Window {
    __REELHAUL__?: ShellInterface
  }
}

export function shellInterface(): ShellInterface | undefined {
  return typeof window === 'undefined' ? undefined : window.__REELHAUL__
}

export type Invoke = (command: string, args?: Record<string, unknown>) => Promise<unknown>

export function makeInvoke(shell: ShellInterface | undefined): Invoke {
  if (!shell) return () => Promise.resolve(null)
  return (command, args) => {
    try {
      return shell.invoke(command, args ?? {})
    } catch (error) {
      return Promise.reject(error)
    }
  }
}

/// One function per command; each builds the argument object the command bridge reads.
export function makeCommands(invoke: Invoke) {
  return {
    signIn: (email: string) => invoke('sign_in', { email }),
    verifyCode: (code: string) => invoke('verify_code', { code }),
    restartSignIn: () => invoke('restart_sign_in'),
    signOut: () => invoke('sign_out'),
    openDelivery: (id: string) => invoke('open_delivery', { id }),
    refresh: () => invoke('refresh'),
    setFilter: (organization: string | null) => invoke('set_filter', { organization }),
    openAccount: () => invoke('open_account'),
    openAccountToCreate: () => invoke('open_account_to_create'),
    renameAccount: (name: string) => invoke('account_rename', { name }),
    setLanguage: (locale: string) => invoke('account_set_language', { locale }),
    selectOrganization: (id: string) => invoke('account_select_organization', { id }),
    createOrganization: (name: string) => invoke('account_create_organization', { name }),
    renameOrganization: (name: string) => invoke('account_rename_organization', { name }),
    inviteMember: (email: string, role: string) => invoke('account_invite_member', { email, role }),
    changeRole: (accountId: string, role: string) => invoke('account_change_role', { accountId, role }),
    removeMember: (accountId: string) => invoke('account_remove_member', { accountId }),
    revokeInvitation: (id: string) => invoke('account_revoke_invitation', { id }),
    leaveOrganization: () => invoke('account_leave_organization'),
    acceptInvitation: (id: string) => invoke('account_accept_invitation', { id }),
    moveDelivery: (id: string, organization: string) =>
      invoke('account_move_delivery', { id, organization }),
    openAuthorization: (id: string) => invoke('open_authorization', { id }),
    newUpload: (id: string) => invoke('new_upload', { id, note: '' }),
    abandonUpload: (id: string, confirmed: boolean) => invoke('abandon_upload', { id, confirmed }),
    cancelAbandon: () => invoke('cancel_abandon'),
    moveAuthorization: (id: string, organization: string) =>
      invoke('account_move_authorization', { id, organization }),
    accountWindow: (list: AccountListName, from: number) => invoke('account_window', { list, from }),
    chooseFolder: () => invoke('choose_folder'),
    setSourceCheck: (enabled: boolean) => invoke('set_source_check', { enabled }),
    start: () => invoke('start'),
    saveNote: (note: string) => invoke('save_note', { note }),
    pause: () => invoke('pause'),
    checkUpdates: () => invoke('check_updates'),
    dismissOffer: () => invoke('dismiss_offer'),
    openTransfer: (id: string) => invoke('open_transfer', { id }),
    backToList: () => invoke('back_to_list'),
    removeTransfer: (id: string, confirmed: boolean) => invoke('remove_transfer', { id, confirmed }),
    cancelRemove: () => invoke('cancel_remove'),
  }
}

export type Commands = ReturnType<typeof makeCommands>

/// Screens send commands without waiting: answers and failures are ignored, because what
/// a command changes comes back in the next view.
export function fire(promise: Promise<unknown>): void {
  promise.catch(() => undefined)
}
