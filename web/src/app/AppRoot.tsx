import { useEffect, useReducer, useState } from "preact/hooks";
import { onLanguageChange } from "../i18n/language";
import { LoadingView } from "../views/LoadingView";
import { LoginView } from "../views/LoginView";
import { MainView } from "../views/MainView";
import { OfflineView } from "../views/OfflineView";
import { TitleBar } from "../views/TitleBar";
import { TwoFactorView } from "../views/TwoFactorView";
import { SelfUpdateNotice, useSelfUpdate } from "../views/SelfUpdateNotice";
import { STATUS_STALE_MS, type AppController } from "./controller";
import { usePageHidden } from "./visibility";
import type { SelfUpdateController } from "./self-update";

export function AppRoot({ controller, selfUpdate }: { controller: AppController; selfUpdate: SelfUpdateController }) {
  const [state, setState] = useState(controller.state);
  const [, redraw] = useReducer((n: number) => n + 1, 0);

  useEffect(() => {
    const stopState = controller.subscribe(setState);
    const stopLanguage = onLanguageChange(() => redraw(undefined));
    controller.start();
    void selfUpdate.start();
    return () => {
      stopState();
      stopLanguage();
      controller.stop();
      selfUpdate.stop();
    };
  }, [controller, selfUpdate]);
  const update = useSelfUpdate(selfUpdate);
  const hidden = usePageHidden();

  // A status is hidden once it is too old, even while its refresh hangs and
  // nothing else redraws the page: a redraw is due at the moment it turns stale.
  // A hidden page waits: shown again, it redraws at once if the moment passed.
  useEffect(() => {
    if (state.statusAt === 0 || hidden) return;
    const due = state.statusAt + STATUS_STALE_MS - Date.now() + 1;
    const id = setTimeout(() => redraw(undefined), Math.max(0, due));
    return () => clearTimeout(id);
  }, [state.statusAt, hidden]);

  const onDashboard = state.view === "main" && state.me !== null;
  const formsBusy = state.busy || update.installing;

  let body;
  if (onDashboard && state.me) {
    body = <MainView app={controller} state={state} me={state.me} status={controller.shownStatus()} selfUpdate={selfUpdate} />;
  } else if (state.view === "login") {
    body = (
      <LoginView
        busy={formsBusy}
        error={state.error}
        initialEmail={state.email}
        onSubmit={(email, password, remember) => controller.signIn(email, password, remember)}
        onLink={(page) => controller.openWeb(page)}
      />
    );
  } else if (state.view === "factor") {
    body = (
      <TwoFactorView
        busy={formsBusy}
        error={state.error}
        onSubmit={(code, isRecovery) => controller.submitFactor(code, isRecovery)}
        onBack={() => controller.signOut()}
      />
    );
  } else if (state.view === "offline") {
    body = <OfflineView busy={state.busy} onRetry={() => controller.retryOffline()} onBack={() => controller.signOut()} />;
  } else {
    body = <LoadingView />;
  }

  return (
    <div class="app-shell">
      <TitleBar onDashboard={onDashboard} onHome={() => controller.home()} onGuide={() => controller.openWeb("website")} />
      <main class="app-body" data-view={onDashboard ? "main" : state.view}>
        {!onDashboard && <SelfUpdateNotice controller={selfUpdate} busy={state.busy} />}
        {body}
      </main>
    </div>
  );
}
