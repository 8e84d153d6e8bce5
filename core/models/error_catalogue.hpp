// The catalogue of accepted code texts, the code each gives and its message,
// and the records that no answer can name. The one table of codes: the
// `Code` enumeration and the page's list of codes are generated from it.
// Sorted by the byte length of the accepted text, then by the text.
#pragma once

#include <array>
#include <string_view>

namespace marlin::models::catalogue {

// One accepted text with what it yields. The members are views of string literals, which live as
// long as the program, so a Row owns nothing and copies of it stay valid. Rows are filled by
// position and all three members have the same type, so two swapped texts still compile. The size
// of kRows is written out: a 54th row does not compile until 53 is raised, while a size larger
// than the list leaves rows of empty views at the end.
struct Row {
    // The key of the row, different in each one. Length counts before letters: MAINTENANCE (11
    // bytes) stands ahead of LAST_ACCOUNT (12), although L sorts before M, so inserting a row
    // alphabetically would break the order. Among equal lengths the text decides, as in
    // CLIENT_DISABLED, UNAUTHENTICATED, UPDATE_DOWNLOAD, all of 15 bytes. A new 12-byte text
    // beginning with M would go between LAST_ACCOUNT and UPDATE_SPACE.
    std::string_view accepted;
    // The same as the accepted text except in two rows: BODY gives VALIDATION, and UNAUTHENTICATED
    // gives SESSION_EXPIRED. Codes are therefore not unique in this column: VALIDATION comes from
    // two rows, so the 53 rows hold 52 different codes, and a list built from them has to fold the
    // repeated one. SESSION_EXPIRED is also in kOwn, so the two tables together name 54 codes.
    std::string_view code;
    // Spanish text for the user. Rows that share a code must share the message: BODY and
    // VALIDATION hold the same sentence written twice, and changing one alone would make the
    // wording depend on which text arrived. Numbers are part of the fixed text, with no
    // placeholder: 3 clients in GAME_INSTANCE_LIMIT, 60 seconds in GAME_WINDOW_TIMEOUT, two
    // seconds in GAME_LAUNCH_COOLDOWN. They do not follow a change of the limits they describe.
    std::string_view message;
};

// One row per line, as the table is read (and as the window tests find a
// code's message in it).
// clang-format off
inline constexpr std::array<Row, 53> kRows{{
    Row{"BODY", "VALIDATION", "Revisa los datos e inténtalo de nuevo."},
    Row{"FORBIDDEN", "FORBIDDEN", "Esta opción solo está disponible para administradores."},
    Row{"GAME_GUARD", "GAME_GUARD", "El cliente no confirmó el inicio protegido. Usa Reparar cliente y vuelve a iniciar desde el launcher."},
    Row{"NEWS_IMAGE", "NEWS_IMAGE", "No pudimos cargar la imagen de esta noticia."},
    Row{"RATE_LIMIT", "RATE_LIMIT", "Hay demasiados intentos. Espera unos minutos antes de volver a intentarlo."},
    Row{"VALIDATION", "VALIDATION", "Revisa los datos e inténtalo de nuevo."},
    Row{"GAME_CONFIG", "GAME_CONFIG", "No pudimos guardar la configuración del launcher. Revisa los permisos de tu usuario."},
    Row{"MAINTENANCE", "MAINTENANCE", "El servidor está en mantenimiento. Inténtalo más tarde."},
    Row{"UPDATE_BUSY", "UPDATE_BUSY", "Ya hay una verificación o actualización en curso."},
    Row{"UPDATE_PATH", "UPDATE_PATH", "La actualización contiene una ruta no segura o la carpeta usa enlaces. Elige una copia independiente del cliente."},
    Row{"UPDATE_READ", "UPDATE_READ", "No pudimos verificar un archivo del cliente. Revisa los permisos o usa Reparar cliente."},
    Row{"LAST_ACCOUNT", "LAST_ACCOUNT", "Inicia sesión y selecciona una cuenta de juego antes de jugar desde la bandeja."},
    Row{"UPDATE_SPACE", "UPDATE_SPACE", "No hay espacio suficiente para la actualización. Libera espacio en la unidad del juego y reintenta."},
    Row{"UPDATE_WRITE", "UPDATE_WRITE", "No pudimos escribir o reemplazar un archivo. Cierra L2 y revisa espacio libre, permisos y archivos bloqueados."},
    Row{"FACTOR_INVALID", "FACTOR_INVALID", "El código no es válido o ya fue usado. Prueba con un código nuevo."},
    Row{"STARTUP_FAILED", "STARTUP_FAILED", "No pudimos cambiar el inicio con la sesión del escritorio. Revisa los permisos e inténtalo de nuevo."},
    Row{"TICKET_EXPIRED", "TICKET_EXPIRED", "El pase de acceso venció. Si se abrió una ventana de L2, ciérrala y pulsa JUGAR para pedir uno nuevo."},
    Row{"UPDATE_CHANGED", "UPDATE_CHANGED", "El cliente o el manifiesto cambió durante la operación. Vuelve a verificar antes de jugar."},
    Row{"UPDATE_NETWORK", "UPDATE_NETWORK", "No pudimos consultar la actualización. Revisa tu conexión y vuelve a intentarlo."},
    Row{"CLIENT_DISABLED", "CLIENT_DISABLED", "K208 está deshabilitado. Elige Marlin Interlude."},
    Row{"UNAUTHENTICATED", "SESSION_EXPIRED", "Tu sesión terminó. Inicia sesión de nuevo."},
    Row{"UPDATE_DOWNLOAD", "UPDATE_DOWNLOAD", "No pudimos completar o verificar la descarga. Reintenta para continuar desde los archivos parciales."},
    Row{"UPDATE_MANIFEST", "UPDATE_MANIFEST", "La lista de archivos publicada no es válida. No se puede iniciar el juego."},
    Row{"UPDATE_REQUIRED", "UPDATE_REQUIRED", "Hay archivos pendientes. Usa Descargar o Actualizar antes de iniciar el juego."},
    Row{"GAME_LAUNCH_BUSY", "GAME_LAUNCH_BUSY", "Ya se está preparando otro cliente. Espera a que termine."},
    Row{"LINK_UNAVAILABLE", "LINK_UNAVAILABLE", "Este enlace todavía no está configurado."},
    Row{"UPDATE_SIGNATURE", "UPDATE_SIGNATURE", "La firma de la actualización no es válida. No se modificó ningún archivo del juego."},
    Row{"GAME_START_FAILED", "GAME_START_FAILED", "El cliente no arrancó. Revisa la copia del juego y vuelve a intentarlo."},
    Row{"GAME_FOLDER_UNSAFE", "GAME_FOLDER_UNSAFE", "Elige una carpeta existente e independiente, sin enlaces, para descargar o reparar el cliente. Puede estar vacía."},
    Row{"GAME_UAC_CANCELLED", "GAME_UAC_CANCELLED", "El sistema no autorizó el inicio del juego. Vuelve a intentarlo y acepta la solicitud de permisos."},
    Row{"TICKET_UNAVAILABLE", "TICKET_UNAVAILABLE", "El acceso desde el launcher no está disponible. Inténtalo más tarde."},
    Row{"GAME_FOLDER_INVALID", "GAME_FOLDER_INVALID", "La carpeta no contiene el cliente esperado. Elige la raíz de una copia preparada con su carpeta system y sus ejecutables."},
    Row{"GAME_INSTANCE_LIMIT", "GAME_INSTANCE_LIMIT", "Ya tienes 3 clientes abiertos. Cierra uno antes de abrir otro."},
    Row{"GAME_WINDOW_TIMEOUT", "GAME_WINDOW_TIMEOUT", "El cliente sigue ejecutándose, pero no confirmó una ventana en 60 segundos. Revisa el juego antes de reintentar."},
    Row{"INVALID_CREDENTIALS", "INVALID_CREDENTIALS", "No se pudo iniciar sesión. Revisa tus datos y verifica tu correo."},
    Row{"SERVICE_UNAVAILABLE", "SERVICE_UNAVAILABLE", "El servicio no está disponible. Inténtalo más tarde."},
    Row{"UPDATE_GAME_RUNNING", "UPDATE_GAME_RUNNING", "Hay archivos pendientes de actualizar. Cierra todos los clientes de L2 antes de continuar."},
    Row{"GAME_ALREADY_RUNNING", "GAME_ALREADY_RUNNING", "Esta cuenta ya tiene un cliente abierto o iniciándose. Ciérralo antes de volver a jugar."},
    Row{"GAME_FOLDER_REQUIRED", "GAME_FOLDER_REQUIRED", "Selecciona primero la carpeta del juego."},
    Row{"GAME_LAUNCH_COOLDOWN", "GAME_LAUNCH_COOLDOWN", "Esta cuenta ya se está iniciando. Espera al menos dos segundos y vuelve a intentarlo."},
    Row{"LAUNCHER_UPDATE_BUSY", "LAUNCHER_UPDATE_BUSY", "Espera a que termine la operación en curso antes de actualizar el launcher."},
    Row{"CLIENT_FOLDER_OVERLAP", "CLIENT_FOLDER_OVERLAP", "Elige carpetas independientes para Marlin y el cliente de pruebas; no pueden estar una dentro de la otra."},
    Row{"GAME_CONFIG_RECOVERED", "GAME_CONFIG_RECOVERED", "Se recuperó una configuración dañada y se conservó una copia. Vuelve a elegir la carpeta del cliente."},
    Row{"GAME_ACCOUNT_NOT_FOUND", "GAME_ACCOUNT_NOT_FOUND", "La cuenta de juego ya no está disponible en tu master. Actualiza tu sesión."},
    Row{"LAUNCHER_UPDATE_INSTALL", "LAUNCHER_UPDATE_INSTALL", "No pudimos iniciar la actualización. Revisa los permisos y el espacio libre e inténtalo de nuevo."},
    Row{"LAUNCHER_UPDATE_NETWORK", "LAUNCHER_UPDATE_NETWORK", "No pudimos descargar la actualización del launcher. Puedes seguir usando esta versión o reintentar."},
    Row{"LAUNCHER_UPDATE_PACKAGE", "LAUNCHER_UPDATE_PACKAGE", "La descarga del launcher está incompleta o supera el tamaño permitido. Reintenta para descargarla de nuevo."},
    Row{"GAME_ACCOUNT_UNAVAILABLE", "GAME_ACCOUNT_UNAVAILABLE", "La cuenta de juego está suspendida o no está disponible. Revisa su estado en la web."},
    Row{"LAUNCHER_UPDATE_METADATA", "LAUNCHER_UPDATE_METADATA", "La información de actualización del launcher no es válida. Inténtalo más tarde."},
    Row{"PASSWORD_CHANGE_REQUIRED", "PASSWORD_CHANGE_REQUIRED", "Restablece tu contraseña en la web para continuar."},
    Row{"LAUNCHER_UPDATE_NOT_READY", "LAUNCHER_UPDATE_NOT_READY", "La actualización del launcher todavía no está lista. Busca actualizaciones para reintentar."},
    Row{"LAUNCHER_UPDATE_SIGNATURE", "LAUNCHER_UPDATE_SIGNATURE", "No pudimos verificar la firma de la actualización. Se conserva el launcher instalado."},
    Row{"LAUNCHER_UPDATE_GAME_RUNNING", "LAUNCHER_UPDATE_GAME_RUNNING", "Cierra todos los clientes de L2 para actualizar y reiniciar el launcher."},
}};
// clang-format on

// Records the core makes itself; an answer naming their code texts is not
// accepted as them.
struct Own {
    // None of these three is an accepted text in kRows, and adding one there would let an answer
    // name it. SESSION_EXPIRED can still result from an answer, but only through the
    // UNAUTHENTICATED row. This table does not keep the order of kRows: the lengths run 7, 18, 15,
    // so a search that relies on sorted lengths cannot be used on it.
    std::string_view code;
    // For SESSION_EXPIRED this repeats the UNAUTHENTICATED row's message word for word, so an
    // expired session reads the same whether the core or the service reported it; a new wording
    // has to go into both tables.
    std::string_view message;
    // The request could not reach the service.
    bool offline;
};

// clang-format off
inline constexpr std::array<Own, 3> kOwn{{
    Own{"OFFLINE", "No pudimos conectar. Revisa tu conexión e inténtalo de nuevo.", true},
    Own{"CREDENTIAL_STORAGE", "No pudimos actualizar la sesión guardada en el almacén de claves del sistema. Inténtalo de nuevo.", false},
    Own{"SESSION_EXPIRED", "Tu sesión terminó. Inicia sesión de nuevo.", false},
}};
// clang-format on

}  // namespace marlin::models::catalogue
