<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>ContentView</name>
    <message>
        <source>Pause sensing</source>
        <translation>Pausar la detección</translation>
    </message>
    <message>
        <source>Listen with microphone</source>
        <translation>Escuchar con el micrófono</translation>
    </message>
    <message>
        <source>Teach Quimble your slap</source>
        <translation>Enseñar tu golpe</translation>
    </message>
    <message>
        <source>Slap your laptop three times</source>
        <translation>Golpea tu portátil tres veces</translation>
    </message>
    <message>
        <source>Slap %1 of %2 heard</source>
        <translation>Golpe %1 de %2 oído</translation>
    </message>
    <message>
        <source>Slap a little harder</source>
        <translation>Golpea un poco más fuerte</translation>
    </message>
    <message>
        <source>Nothing heard. Try again?</source>
        <translation>No se oyó nada. ¿Otra vez?</translation>
    </message>
    <message>
        <source>Helps the microphone know your slaps</source>
        <translation>Ayuda al micrófono a reconocer tus golpes</translation>
    </message>
    <message>
        <source>Your slap is learnt</source>
        <translation>Tu golpe está aprendido</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Otra vez</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>Olvidar</translation>
    </message>
    <message>
        <source>Hears slaps through the microphone. Sound is analysed on this computer and never recorded.</source>
        <translation>Oye las palmadas por el micrófono. El sonido se analiza en este equipo y nunca se graba.</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Sonido</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Sensibilidad</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volumen</translation>
    </message>
    <message>
        <source>Louder for harder slaps</source>
        <translation>Más alto si golpea fuerte</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Ejecutar al iniciar sesión</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Actualizar</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Comprobando…</translation>
    </message>
    <message>
        <source>This build has no update feed: it is kept up to date another way, for example by the system&apos;s package manager.</source>
        <translation>Esta versión no tiene fuente de actualizaciones: se mantiene al día de otra forma, por ejemplo con el gestor de paquetes del sistema.</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>Buscando actualizaciones…</translation>
    </message>
    <message>
        <source>Check for a newer version of Quimble</source>
        <translation>Buscar una versión más reciente de Quimble</translation>
    </message>
    <message>
        <source>Replace Sound</source>
        <translation>Reemplazar sonido</translation>
    </message>
    <message>
        <source>A sound named “%1” is already in your sounds folder. Replace it?</source>
        <translation>Ya hay un sonido llamado «%1» en su carpeta de sonidos. ¿Reemplazarlo?</translation>
    </message>
    <message>
        <source>Detection stopped</source>
        <translation>Detección detenida</translation>
    </message>
    <message>
        <source>No microphone could be opened</source>
        <translation>No se pudo abrir ningún micrófono</translation>
    </message>
    <message>
        <source>No motion sensor found. Turn on Listen with microphone below.</source>
        <translation>Sin sensor de movimiento. Active «Escuchar con el micrófono» abajo.</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pausa</translation>
    </message>
    <message>
        <source>Listening through the microphone</source>
        <translation>Escuchando por el micrófono</translation>
    </message>
    <message>
        <source>Active, also listening through the microphone</source>
        <translation>Activo, también escucha por el micrófono</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Activo</translation>
    </message>
    <message>
        <source>Add Sound…</source>
        <translation>Añadir sonido…</translation>
    </message>
    <message>
        <source>Open Sounds Folder</source>
        <translation>Abrir carpeta de sonidos</translation>
    </message>
    <message>
        <source>“%1” is no longer in your sounds folder; playing default</source>
        <translation>«%1» ya no está en su carpeta de sonidos; se reproduce default</translation>
    </message>
    <message>
        <source>Add Sound</source>
        <translation>Añadir sonido</translation>
    </message>
    <message>
        <source>Could not play “%1”</source>
        <translation>No se pudo reproducir «%1»</translation>
    </message>
    <message>
        <source>Paused, and no sound can play</source>
        <translation>En pausa, y no puede sonar nada</translation>
    </message>
    <message>
        <source>Listening, but no sound can play</source>
        <translation>Escuchando, pero no puede sonar nada</translation>
    </message>
    <message>
        <source>Active and listening, but no sound can play</source>
        <translation>Activo y escuchando, pero no puede sonar nada</translation>
    </message>
    <message>
        <source>Active, but no sound can play</source>
        <translation>Activo, pero no puede sonar nada</translation>
    </message>
</context>
<context>
    <name>QuimbleApp</name>
    <message>
        <source>the app&apos;s path holds a line break or another control character</source>
        <translation>la ruta de la aplicación contiene un salto de línea u otro carácter de control</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Ejecutar al iniciar sesión</translation>
    </message>
    <message>
        <source>unavailable: %1</source>
        <translation>no disponible: %1</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>Open Quimble</source>
        <translation>Abrir Quimble</translation>
    </message>
</context>
<context>
    <name>SoundLibrary</name>
    <message>
        <source>Audio files (%1)</source>
        <translation>Archivos de audio (%1)</translation>
    </message>
</context>
<context>
    <name>UpdaterController</name>
    <message>
        <source>Update Error!</source>
        <translation>¡Error de actualización!</translation>
    </message>
    <message>
        <source>An error occurred in retrieving update information. Please try again later.</source>
        <translation>Se produjo un error al obtener la información de actualización. Vuelva a intentarlo más tarde.</translation>
    </message>
    <message>
        <source>Download it from:</source>
        <translation>Descárguela desde:</translation>
    </message>
    <message>
        <source>The feed at %1 is too large (over %2 KiB).</source>
        <translation>La fuente en %1 es demasiado grande (más de %2 KiB).</translation>
    </message>
    <message>
        <source>%1 did not finish sending the feed in %2 s.</source>
        <translation>%1 no terminó de enviar la fuente en %2 s.</translation>
    </message>
    <message>
        <source>The update check timed out. Please try again later.</source>
        <translation>La búsqueda de actualizaciones tardó demasiado. Vuelva a intentarlo más tarde.</translation>
    </message>
    <message>
        <source>%1 sent nothing for %2 s.</source>
        <translation>%1 no envió nada durante %2 s.</translation>
    </message>
    <message>
        <source>The feed&apos;s download link is not a usable https link.</source>
        <translation>El enlace de descarga de la fuente no es un enlace https válido.</translation>
    </message>
    <message>
        <source>A new version of %1 is available!</source>
        <translation>¡Hay una nueva versión de %1 disponible!</translation>
    </message>
    <message>
        <source>%1 %2 is now available—you have %3.</source>
        <translation>%1 %2 ya está disponible; su versión es la %3.</translation>
    </message>
    <message>
        <source>You&apos;re up to date</source>
        <translation>Está al día</translation>
    </message>
    <message>
        <source>%1 %2 is currently the newest version available.</source>
        <translation>%1 %2 es actualmente la versión más reciente disponible.</translation>
    </message>
</context>
</TS>
