import { useEffect, useRef, useState } from "preact/hooks";
import logoUrl from "../assets/l2-marlin-logo.webp";
import type { ErrorRecord } from "../errors";
import { translate } from "../i18n/language";
import { ArrowLeftIcon, ArrowRightIcon, KeyIcon } from "../ui/icons";
import { DIGIT_COUNT, digitKey, emptyDigits, keptDigit, pastedDigits } from "./digits";
import { ErrorLine } from "./ErrorLine";
import { RECOVERY_MAX, RECOVERY_MIN, recoveryProblem, type Problem } from "./form-checks";
import "./AuthLayout.css";
import "./TwoFactorView.css";

interface Props {
  busy: boolean;
  error: ErrorRecord | null;
  onSubmit: (code: string, isRecovery: boolean) => void;
  onBack: () => void;
}

export function TwoFactorView({ busy, error, onSubmit, onBack }: Props) {
  const [recoveryMode, setRecoveryMode] = useState(false);
  const [digits, setDigits] = useState<string[]>(emptyDigits);
  const [recovery, setRecovery] = useState("");
  const [problem, setProblem] = useState<Problem<"recovery"> | null>(null);
  const boxes = useRef<(HTMLInputElement | null)[]>([]);
  const recoveryField = useRef<HTMLInputElement>(null);

  const focusBox = (index: number) => boxes.current[index]?.focus();

  // The field to type into takes the focus when the view opens, when the mode
  // changes, and when the form is usable again after an answer.
  useEffect(() => {
    if (busy) return;
    if (recoveryMode) recoveryField.current?.focus();
    else focusBox(0);
  }, [recoveryMode, busy]);

  const setDigit = (index: number, value: string) =>
    setDigits((previous) => previous.map((d, i) => (i === index ? value : d)));

  const typed = (index: number, event: Event) => {
    const box = event.currentTarget as HTMLInputElement;
    const kept = keptDigit(box.value);
    box.value = kept;
    setDigit(index, kept);
    if (kept !== "" && index < DIGIT_COUNT - 1) focusBox(index + 1);
  };

  const keyed = (index: number, event: KeyboardEvent) => {
    const outcome = digitKey(event.key, index, digits[index] ?? "");
    if (!outcome) return;
    event.preventDefault();
    if (outcome.clear) setDigit(index, "");
    focusBox(outcome.focus);
  };

  const pasted = (event: ClipboardEvent) => {
    const result = pastedDigits(event.clipboardData?.getData("text") ?? "");
    if (!result) return;
    event.preventDefault();
    setDigits(result.digits);
    focusBox(result.focus);
  };

  const switchMode = () => {
    setRecoveryMode((mode) => !mode);
    setDigits(emptyDigits());
    setRecovery("");
    setProblem(null);
  };

  // Checked here (noValidate), in the launcher's language.
  const submit = (event: Event) => {
    event.preventDefault();
    const code = recoveryMode ? recovery : digits.join("");
    if (!recoveryMode && code.length !== DIGIT_COUNT) return;
    const found = recoveryMode ? recoveryProblem(code) : null;
    setProblem(found);
    if (found) {
      recoveryField.current?.focus();
      return;
    }
    setDigits(emptyDigits());
    setRecovery("");
    onSubmit(code, recoveryMode);
  };

  const complete = digits.every((d) => d !== "");

  return (
    <div class="factor-layout">
      <div class="factor-main">
        <form class="factor-form" noValidate onSubmit={submit}>
          <button type="button" class="back-button" disabled={busy} onClick={onBack}>
            <ArrowLeftIcon size={16} />
            <span>{translate("Volver al inicio")}</span>
          </button>
          <KeyIcon size={30} class="factor-key" />
          <h1 class="factor-title">
            {translate("Un paso más.")}
            <br />
            <span class="gold">{translate("Tu cuenta, protegida.")}</span>
          </h1>
          <p class="factor-subtitle">
            {recoveryMode
              ? translate("Introduce uno de tus códigos de recuperación.")
              : translate("Introduce el código de seis dígitos de tu aplicación.")}
          </p>
          <ErrorLine error={error} problem={problem} />
          {recoveryMode ? (
            <div class="recovery-field">
              <label class="field-label" for="recovery-code">
                {translate("Código de recuperación")}
              </label>
              <input
                id="recovery-code"
                ref={recoveryField}
                class="text-input"
                type="password"
                required
                minLength={RECOVERY_MIN}
                maxLength={RECOVERY_MAX}
                autocomplete="off"
                value={recovery}
                disabled={busy}
                aria-invalid={problem ? "true" : undefined}
                onInput={(e) => {
                  setRecovery(e.currentTarget.value);
                  setProblem(null);
                }}
              />
            </div>
          ) : (
            <div
              class="digit-group"
              role="group"
              aria-label={translate("Código de autenticación de seis dígitos")}
              onPaste={pasted}
            >
              {digits.map((digit, index) => (
                <input
                  key={index}
                  ref={(element) => {
                    boxes.current[index] = element;
                  }}
                  class="digit-box"
                  type="text"
                  inputMode="numeric"
                  required
                  autocomplete={index === 0 ? "one-time-code" : "off"}
                  aria-label={translate("Dígito {number}", { number: index + 1 })}
                  value={digit}
                  disabled={busy}
                  onInput={(e) => typed(index, e)}
                  onKeyDown={(e) => keyed(index, e)}
                />
              ))}
            </div>
          )}
          <button type="submit" class="primary-button" disabled={busy || (!recoveryMode && !complete)}>
            <span>{busy ? translate("Verificando…") : translate("Verificar y entrar")}</span>
            <ArrowRightIcon size={18} />
          </button>
          <button type="button" class="link-button mode-switch" disabled={busy} onClick={switchMode}>
            {recoveryMode
              ? translate("Usar mi aplicación de autenticación")
              : translate("Usar un código de recuperación")}
          </button>
          <p class="factor-hint">{translate("El código protege el acceso a todas tus cuentas.")}</p>
        </form>
      </div>
      <aside class="factor-decoration" aria-hidden="true">
        <img src={logoUrl} alt="" width={264} height={264} />
      </aside>
    </div>
  );
}
