import { useEffect, useReducer, useState } from "preact/hooks";
import { onLanguageChange } from "../i18n/language";
import { LoadingView } from "../views/LoadingView";
import { LoginView } from "../views/LoginView";
import { MainView } from "../views/MainView";
import { OfflineView } from "../views/OfflineView";
import { TitleBar } from "../views/TitleBar";
import { TwoFactorView } from "../views/TwoFactorView";
import type { AppController } from "./controller";

export function AppRoot({ controller }: { controller: AppController }) {
  const [state, setState] = useState(controller.state);
  const [, redraw] = useReducer((n: number) => n + 1, 0);

  useEffect(() => {
    const stopState = controller.subscribe(setState);
    const stopLanguage = onLanguageChange(() => redraw(undefined));
    controller.start();
    return () => {
      stopState();
      stopLanguage();
      controller.stop();
    };
  }, [controller]);

  const onDashboard = state.view === "main" && state.me !== null;
  // Installing a launcher update also holds the sign-in forms; nothing installs yet.
  const formsBusy = state.busy;

  let body;
  if (onDashboard && state.me) {
    body = <MainView me={state.me} busy={state.busy} error={state.error} onSignOut={() => controller.signOut()} />;
  } else if (state.view === "login") {
    body = (
      <LoginView
        busy={formsBusy}
        error={state.error}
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
        {body}
      </main>
    </div>
  );
}
