// The sign-in card: the e-mail step, then the code step. The card starts afresh whenever
// its step changes.
import { useEffect, useId, useRef, useState, type FormEvent } from 'react'
import { fire } from '../bridge'
import { splitAround } from '../i18n'
import { useShell } from '../page'
import type { SignInCard as Card } from '../view'
import { Button, Heading, NoticeBox, Panel, TextLink, cx, fieldClass, fieldFrame } from './ui'

/// The digits of a typed code, everything else dropped.
export function codeDigits(text: string): string {
  return text.replace(/[^0-9]/g, '')
}

export function isValidCode(text: string): boolean {
  return codeDigits(text).length === 6
}

export function isValidEmail(text: string): boolean {
  return text.trim().includes('@')
}

function SignInForm({ card }: { card: Card }) {
  const { locale, commands, t } = useShell()
  const [email, setEmail] = useState(card.email)
  const [code, setCode] = useState('')
  const lastEmail = useRef(card.email)
  // The label names its field by reference rather than by holding it, so that the field's
  // accessible name is the label's text alone, without the field's placeholder.
  const fieldId = useId()

  // A new e-mail from the program (a prefilling link) replaces what the field shows.
  useEffect(() => {
    if (card.email !== lastEmail.current) {
      lastEmail.current = card.email
      setEmail(card.email)
    }
  }, [card.email])

  const codeStep = card.step === 'code'
  const valid = codeStep ? isValidCode(code) : isValidEmail(email)
  const submit = (event: FormEvent) => {
    event.preventDefault()
    if (!valid || card.busy) return
    if (codeStep) fire(commands.verifyCode(codeDigits(code)))
    else fire(commands.signIn(email.trim()))
  }
  const [before, after] = splitAround(locale, 'ui.sign_in.code_sent', 'email')

  return (
    <>
      <Panel>
        <form className="flex flex-col gap-5" onSubmit={submit} noValidate>
          {codeStep ? (
            <>
              <p className="text-[13px] leading-[1.6] text-muted break-anywhere">
                {before}
                <strong className="font-semibold text-ink">
                  <bdi>{card.email}</bdi>
                </strong>
                {after}
              </p>
              <div className="flex flex-col gap-2 text-small font-medium text-ink">
                <label htmlFor={fieldId}>{t('ui.sign_in.code_label')}</label>
                <input
                  id={fieldId}
                  name="code"
                  data-focus-slot="sign-in"
                  className={cx(fieldFrame, 'p-4 text-[16px] tracking-[0.3em]')}
                  placeholder="123456"
                  inputMode="numeric"
                  autoComplete="one-time-code"
                  maxLength={7}
                  value={code}
                  disabled={card.busy}
                  autoFocus
                  onChange={(event) => setCode(event.target.value)}
                />
              </div>
            </>
          ) : (
            <>
              <p className="text-[13px] leading-[1.6] text-muted">{t('ui.sign_in.email_help')}</p>
              <div className="flex flex-col gap-2 text-small font-medium text-ink">
                <label htmlFor={fieldId}>{t('ui.sign_in.email_label')}</label>
                <input
                  id={fieldId}
                  name="email"
                  data-focus-slot="sign-in"
                  type="email"
                  className={fieldClass}
                  placeholder={t('ui.sign_in.email_placeholder')}
                  autoComplete="email"
                  value={email}
                  disabled={card.busy}
                  onChange={(event) => setEmail(event.target.value)}
                />
              </div>
            </>
          )}
          <div className="flex flex-wrap items-center justify-between gap-3">
            {codeStep ? (
              <TextLink
                disabled={card.busy}
                onClick={() => {
                  setCode('')
                  fire(commands.restartSignIn())
                }}
              >
                {t('ui.sign_in.restart')}
              </TextLink>
            ) : (
              <span />
            )}
            <Button type="submit" disabled={!valid || card.busy}>
              {codeStep ? t('ui.sign_in.submit_code') : t('ui.sign_in.request_code')}
            </Button>
          </div>
        </form>
      </Panel>
      {card.error !== null && <NoticeBox notice={{ tone: 'error', text: card.error }} />}
    </>
  )
}

export function SignInCardView({ card }: { card: Card }) {
  const { t } = useShell()
  return (
    <div className="flex max-w-[520px] flex-col gap-[22px]">
      <Heading>{t('ui.sign_in.title')}</Heading>
      <SignInForm key={card.step} card={card} />
    </div>
  )
}
