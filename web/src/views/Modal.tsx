import type { ComponentChildren, RefObject } from "preact";
import { useEffect, useRef } from "preact/hooks";
import { translate } from "../i18n/language";
import { CrossIcon } from "../ui/icons";

interface Props {
  title: string;
  onClose: () => void;
  /** Where the focus goes back to when the dialog goes away. */
  returnFocus: RefObject<HTMLElement>;
  class?: string;
  children: ComponentChildren;
}

/**
 * A native modal dialog. Escape never closes it by itself: the page's own
 * close action runs instead, so the page's state and the dialog agree.
 */
export function Modal({ title, onClose, returnFocus, class: className, children }: Props) {
  const dialog = useRef<HTMLDialogElement>(null);
  const close = useRef(onClose);
  close.current = onClose;

  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) element.showModal();
    const target = returnFocus.current;
    return () => {
      if (element?.open) element.close();
      target?.focus();
    };
  }, []);

  const keyed = (event: KeyboardEvent) => {
    if (event.key !== "Escape") return;
    event.preventDefault();
    close.current();
  };
  const cancelled = (event: Event) => {
    event.preventDefault();
    close.current();
  };

  return (
    <dialog ref={dialog} class={className ? `modal ${className}` : "modal"} aria-labelledby="modal-title" onKeyDown={keyed} onCancel={cancelled}>
      <header class="modal-header">
        <h2 id="modal-title" class="modal-title">
          {title}
        </h2>
        <button type="button" class="modal-close" aria-label={translate("Cerrar")} title={translate("Cerrar")} onClick={() => close.current()}>
          <CrossIcon size={18} />
        </button>
      </header>
      <div class="modal-body">{children}</div>
    </dialog>
  );
}
