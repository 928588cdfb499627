// The two confirmation dialogs. Each is mounted exactly while its field of the view is set,
// and open while mounted: a closed dialog is not kept in the page, so the first render of a
// screen (almost always without one) does not run the dialogs' code. The action button does
// not close it (the next view does), and closing it any other way tells the program that the
// question was dismissed.
import * as AlertDialog from '@radix-ui/react-alert-dialog'
import { memo } from 'react'
import { fire } from '../bridge'
import { useShell } from '../page'
import { sameJson } from '../same'
import type { ListTexts } from '../view'
import { Button } from './ui'

function ConfirmDialog({
  title,
  message,
  cancel,
  action,
  onAction,
  onDismiss,
  marker,
}: {
  title: string
  message: string
  cancel: string
  action: string
  onAction: () => void
  onDismiss: () => void
  marker: string
}) {
  return (
    <AlertDialog.Root
      open
      onOpenChange={(next) => {
        if (!next) onDismiss()
      }}
    >
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 z-40 bg-ink/40" />
        <AlertDialog.Content
          data-dialog={marker}
          // The page puts the focus back itself once the view without the question is shown
          // (src/focus.ts): on the control that led to it, or where the person continues
          // when that control went with the question's answer.
          onCloseAutoFocus={(event) => event.preventDefault()}
          className="fixed left-1/2 top-1/2 z-50 flex w-[calc(100%-2rem)] max-w-[28rem] -translate-x-1/2 -translate-y-1/2 flex-col gap-4 rounded-card border border-line bg-surface p-6 shadow-2xl focus:outline-none"
        >
          <AlertDialog.Title className="text-[1.125rem] font-medium text-ink break-anywhere">{title}</AlertDialog.Title>
          <AlertDialog.Description className="text-small text-muted">{message}</AlertDialog.Description>
          <div className="flex justify-end gap-3">
            <AlertDialog.Cancel asChild>
              <Button variant="secondary">{cancel}</Button>
            </AlertDialog.Cancel>
            <Button variant="primary" onClick={onAction}>
              {action}
            </Button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  )
}

export interface DialogsProps {
  texts: ListTexts
  confirmRemove: string | null
  confirmAbandon: string | null
}

function DialogsView({ texts, confirmRemove, confirmAbandon }: DialogsProps) {
  const { commands } = useShell()
  return (
    <>
      {confirmRemove !== null && (
        <ConfirmDialog
          marker="remove"
          title={texts.confirmTitle}
          message={texts.confirmMessage}
          cancel={texts.cancel}
          action={texts.remove}
          onAction={() => fire(commands.removeTransfer(confirmRemove, true))}
          onDismiss={() => fire(commands.cancelRemove())}
        />
      )}
      {confirmAbandon !== null && (
        <ConfirmDialog
          marker="abandon"
          title={texts.confirmAbandonTitle}
          message={texts.confirmAbandonMessage}
          cancel={texts.cancel}
          action={texts.confirmAbandon}
          onAction={() => fire(commands.abandonUpload(confirmAbandon, true))}
          onDismiss={() => fire(commands.cancelAbandon())}
        />
      )}
    </>
  )
}

export const Dialogs = memo(DialogsView, sameJson)
