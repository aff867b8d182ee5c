<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>ContentView</name>
    <message>
        <source>Pause sensing</source>
        <translation>Erkennung pausieren</translation>
    </message>
    <message>
        <source>Listen with microphone</source>
        <translation>Mit Mikrofon hören</translation>
    </message>
    <message>
        <source>Teach Quimble your slap</source>
        <translation>Quimble den Klaps zeigen</translation>
    </message>
    <message>
        <source>Slap your laptop three times</source>
        <translation>Klopf dreimal auf deinen Laptop</translation>
    </message>
    <message>
        <source>Slap %1 of %2 heard</source>
        <translation>Klaps %1 von %2 gehört</translation>
    </message>
    <message>
        <source>Slap a little harder</source>
        <translation>Klopf etwas fester</translation>
    </message>
    <message>
        <source>Nothing heard. Try again?</source>
        <translation>Nichts gehört. Noch einmal?</translation>
    </message>
    <message>
        <source>Helps the microphone know your slaps</source>
        <translation>Damit das Mikrofon deine Klapse erkennt</translation>
    </message>
    <message>
        <source>Your slap is learnt</source>
        <translation>Dein Klaps ist gelernt</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Noch einmal</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>Vergessen</translation>
    </message>
    <message>
        <source>Hears slaps through the microphone. Sound is analysed on this computer and never recorded.</source>
        <translation>Hört Klapse über das Mikrofon. Der Ton wird auf diesem Computer ausgewertet und nie aufgezeichnet.</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Klang</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Empfindlichkeit</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Lautstärke</translation>
    </message>
    <message>
        <source>Louder for harder slaps</source>
        <translation>Lauter bei festem Klaps</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Beim Anmelden starten</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Aktualisieren</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Wird geprüft…</translation>
    </message>
    <message>
        <source>This build has no update feed: it is kept up to date another way, for example by the system&apos;s package manager.</source>
        <translation>Diese Ausgabe hat keine Update-Quelle: Sie wird auf anderem Weg aktuell gehalten, etwa durch die Paketverwaltung des Systems.</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>Suche nach Aktualisierungen…</translation>
    </message>
    <message>
        <source>Check for a newer version of Quimble</source>
        <translation>Nach einer neueren Version von Quimble suchen</translation>
    </message>
    <message>
        <source>Replace Sound</source>
        <translation>Klang ersetzen</translation>
    </message>
    <message>
        <source>A sound named “%1” is already in your sounds folder. Replace it?</source>
        <translation>Ein Klang namens „%1“ ist bereits in Ihrem Klangordner. Ersetzen?</translation>
    </message>
    <message>
        <source>Detection stopped</source>
        <translation>Erkennung gestoppt</translation>
    </message>
    <message>
        <source>No microphone could be opened</source>
        <translation>Kein Mikrofon ließ sich öffnen</translation>
    </message>
    <message>
        <source>No motion sensor found. Turn on Listen with microphone below.</source>
        <translation>Kein Bewegungssensor. Unten „Mit Mikrofon hören“ einschalten.</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>Pausiert</translation>
    </message>
    <message>
        <source>Listening through the microphone</source>
        <translation>Hört über das Mikrofon</translation>
    </message>
    <message>
        <source>Active, also listening through the microphone</source>
        <translation>Aktiv, hört auch über das Mikrofon</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Aktiv</translation>
    </message>
    <message>
        <source>Add Sound…</source>
        <translation>Hinzufügen…</translation>
    </message>
    <message>
        <source>Open Sounds Folder</source>
        <translation>Klangordner öffnen</translation>
    </message>
    <message>
        <source>“%1” is no longer in your sounds folder; playing default</source>
        <translation>„%1“ ist nicht mehr in Ihrem Klangordner; gespielt wird default</translation>
    </message>
    <message>
        <source>Add Sound</source>
        <translation>Klang hinzufügen</translation>
    </message>
    <message>
        <source>Could not play “%1”</source>
        <translation>„%1“ lässt sich nicht abspielen</translation>
    </message>
    <message>
        <source>Paused, and no sound can play</source>
        <translation>Pausiert, und kein Ton möglich</translation>
    </message>
    <message>
        <source>Listening, but no sound can play</source>
        <translation>Hört zu, aber kein Ton möglich</translation>
    </message>
    <message>
        <source>Active and listening, but no sound can play</source>
        <translation>Aktiv und hört zu, aber kein Ton möglich</translation>
    </message>
    <message>
        <source>Active, but no sound can play</source>
        <translation>Aktiv, aber kein Ton möglich</translation>
    </message>
</context>
<context>
    <name>QuimbleApp</name>
    <message>
        <source>the app&apos;s path holds a line break or another control character</source>
        <translation>der Pfad der App enthält einen Zeilenumbruch oder ein anderes Steuerzeichen</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Beim Anmelden starten</translation>
    </message>
    <message>
        <source>unavailable: %1</source>
        <translation>nicht verfügbar: %1</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>Open Quimble</source>
        <translation>Quimble öffnen</translation>
    </message>
</context>
<context>
    <name>SoundLibrary</name>
    <message>
        <source>Audio files (%1)</source>
        <translation>Audiodateien (%1)</translation>
    </message>
</context>
<context>
    <name>UpdaterController</name>
    <message>
        <source>Update Error!</source>
        <translation>Aktualisierungsfehler!</translation>
    </message>
    <message>
        <source>An error occurred in retrieving update information. Please try again later.</source>
        <translation>Beim Abrufen der Informationen zu Aktualisierungen ist ein Fehler aufgetreten. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>Download it from:</source>
        <translation>Herunterladen unter:</translation>
    </message>
    <message>
        <source>The feed at %1 is too large (over %2 KiB).</source>
        <translation>Die Quelle unter %1 ist zu groß (über %2 KiB).</translation>
    </message>
    <message>
        <source>%1 did not finish sending the feed in %2 s.</source>
        <translation>%1 hat die Quelle nicht in %2 s vollständig gesendet.</translation>
    </message>
    <message>
        <source>The update check timed out. Please try again later.</source>
        <translation>Die Suche nach Aktualisierungen dauerte zu lange. Bitte versuchen Sie es später erneut.</translation>
    </message>
    <message>
        <source>%1 sent nothing for %2 s.</source>
        <translation>%1 hat %2 s lang nichts gesendet.</translation>
    </message>
    <message>
        <source>The feed&apos;s download link is not a usable https link.</source>
        <translation>Der Download-Link der Quelle ist kein brauchbarer https-Link.</translation>
    </message>
    <message>
        <source>A new version of %1 is available!</source>
        <translation>Eine neue Version von %1 ist verfügbar!</translation>
    </message>
    <message>
        <source>%1 %2 is now available—you have %3.</source>
        <translation>%1 %2 ist jetzt verfügbar – Sie haben %3.</translation>
    </message>
    <message>
        <source>You&apos;re up to date</source>
        <translation>Sie sind auf dem neuesten Stand</translation>
    </message>
    <message>
        <source>%1 %2 is currently the newest version available.</source>
        <translation>%1 %2 ist derzeit die neueste verfügbare Version.</translation>
    </message>
</context>
</TS>
