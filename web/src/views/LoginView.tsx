import { useRef, useState } from "preact/hooks";
import logoUrl from "../assets/l2-marlin-logo.webp";
import type { WebPage } from "../bridge/records";
import type { ErrorRecord } from "../errors";
import { EMAIL_PLACEHOLDER } from "../i18n/dictionary";
import { translate } from "../i18n/language";
import { ArrowRightIcon, ShieldCheckIcon, SwordsIcon } from "../ui/icons";
import { ErrorLine } from "./ErrorLine";
import { EMAIL_MAX, PASSWORD_MAX, signInProblem, type Problem } from "./form-checks";
import "./AuthLayout.css";
import "./LoginView.css";

interface Props {
  busy: boolean;
  error: ErrorRecord | null;
  /** The address of the last sign-in of this journey, kept over the second-factor view. */
  initialEmail: string;
  onSubmit: (email: string, password: string, remember: boolean) => void;
  onLink: (page: WebPage) => void;
}

export function LoginView({ busy, error, initialEmail, onSubmit, onLink }: Props) {
  const [email, setEmail] = useState(initialEmail);
  const [password, setPassword] = useState("");
  const [remember, setRemember] = useState(false);
  const [problem, setProblem] = useState<Problem<"email" | "password"> | null>(null);
  const fields = { email: useRef<HTMLInputElement>(null), password: useRef<HTMLInputElement>(null) };

  // The form checks its fields itself (noValidate): the engine's own
  // messages would speak the machine's language, not the launcher's.
  const submit = (event: Event) => {
    event.preventDefault();
    const found = signInProblem(email, password);
    setProblem(found);
    if (found) {
      fields[found.field].current?.focus();
      return;
    }
    const taken = password;
    setPassword("");
    onSubmit(email, taken, remember);
  };

  return (
    <div class="auth-layout">
      <section class="welcome-pane">
        <img class="welcome-crest" src={logoUrl} alt="" width={132} height={132} />
        <h1 class="welcome-title">
          {translate("Tu mundo.")}
          <br />
          <span class="gold">{translate("Tus personajes.")}</span>
        </h1>
        <p class="welcome-text">
          {translate("Una master. Todas tus cuentas.")}
          <br />
          {translate("Vuelve a tu historia en L2 Marlin.")}
        </p>
        <p class="welcome-note">
          <SwordsIcon size={16} />
          <span>{translate("El próximo capítulo empieza contigo.")}</span>
        </p>
      </section>
      <section class="auth-pane">
        <form class="auth-form" noValidate onSubmit={submit}>
          <h2 class="auth-title">{translate("Bienvenido de nuevo")}</h2>
          <p class="auth-subtitle">{translate("Entra con tu master account.")}</p>
          <ErrorLine error={error} problem={problem} />
          <label class="field-label" for="login-email">
            {translate("Correo electrónico")}
          </label>
          <input
            id="login-email"
            ref={fields.email}
            class="text-input"
            type="email"
            name="email"
            required
            maxLength={EMAIL_MAX}
            autocomplete="username"
            placeholder={translate(EMAIL_PLACEHOLDER)}
            value={email}
            disabled={busy}
            aria-invalid={problem?.field === "email" ? "true" : undefined}
            onInput={(e) => {
              setEmail(e.currentTarget.value);
              setProblem(null);
            }}
          />
          <div class="field-row">
            <label class="field-label" for="login-password">
              {translate("Contraseña")}
            </label>
            <button type="button" class="link-button small" onClick={() => onLink("recover")}>
              {translate("¿Olvidaste tu contraseña?")}
            </button>
          </div>
          <input
            id="login-password"
            ref={fields.password}
            class="text-input"
            type="password"
            name="password"
            required
            maxLength={PASSWORD_MAX}
            autocomplete="current-password"
            value={password}
            disabled={busy}
            aria-invalid={problem?.field === "password" ? "true" : undefined}
            onInput={(e) => {
              setPassword(e.currentTarget.value);
              setProblem(null);
            }}
          />
          <label class="check-row">
            <input
              type="checkbox"
              checked={remember}
              disabled={busy}
              onChange={(e) => setRemember(e.currentTarget.checked)}
            />
            <span>{translate("Mantener sesión iniciada")}</span>
          </label>
          <button type="submit" class="primary-button" disabled={busy}>
            <span>{busy ? translate("Entrando…") : translate("Iniciar sesión")}</span>
            <ArrowRightIcon size={18} />
          </button>
          <p class="auth-register">
            <span>{translate("¿Es tu primera aventura?")}</span>{" "}
            <button type="button" class="link-button" onClick={() => onLink("register")}>
              {translate("Crear cuenta")}
            </button>
          </p>
          <p class="auth-footnote">
            <ShieldCheckIcon size={16} />
            <span>{translate("Usa la contraseña de tu master, no la del juego.")}</span>
          </p>
        </form>
      </section>
    </div>
  );
}
