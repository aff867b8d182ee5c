<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>ContentView</name>
    <message>
        <source>Pause sensing</source>
        <translation>Suspendre la détection</translation>
    </message>
    <message>
        <source>Listen with microphone</source>
        <translation>Écouter au micro</translation>
    </message>
    <message>
        <source>Teach Quimble your slap</source>
        <translation>Montrer votre tape</translation>
    </message>
    <message>
        <source>Slap your laptop three times</source>
        <translation>Tapez trois fois sur votre portable</translation>
    </message>
    <message>
        <source>Slap %1 of %2 heard</source>
        <translation>Tape %1 sur %2 entendue</translation>
    </message>
    <message>
        <source>Slap a little harder</source>
        <translation>Tapez un peu plus fort</translation>
    </message>
    <message>
        <source>Nothing heard. Try again?</source>
        <translation>Rien entendu. Réessayer ?</translation>
    </message>
    <message>
        <source>Helps the microphone know your slaps</source>
        <translation>Aide le micro à reconnaître vos tapes</translation>
    </message>
    <message>
        <source>Your slap is learnt</source>
        <translation>Votre tape est apprise</translation>
    </message>
    <message>
        <source>Try again</source>
        <translation>Réessayer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Forget</source>
        <translation>Oublier</translation>
    </message>
    <message>
        <source>Hears slaps through the microphone. Sound is analysed on this computer and never recorded.</source>
        <translation>Entend les tapes par le micro. Le son est analysé sur cet ordinateur et jamais enregistré.</translation>
    </message>
    <message>
        <source>Sound</source>
        <translation>Son</translation>
    </message>
    <message>
        <source>Sensitivity</source>
        <translation>Sensibilité</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>Volume</translation>
    </message>
    <message>
        <source>Louder for harder slaps</source>
        <translation>Plus fort si on tape fort</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Lancer à la connexion</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Mettre à jour</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Checking…</source>
        <translation>Vérification…</translation>
    </message>
    <message>
        <source>This build has no update feed: it is kept up to date another way, for example by the system&apos;s package manager.</source>
        <translation>Cette version n’a pas de source de mises à jour&#xa0;: elle est tenue à jour autrement, par exemple par le gestionnaire de paquets du système.</translation>
    </message>
    <message>
        <source>Checking for updates…</source>
        <translation>Recherche de mises à jour…</translation>
    </message>
    <message>
        <source>Check for a newer version of Quimble</source>
        <translation>Rechercher une version plus récente de Quimble</translation>
    </message>
    <message>
        <source>Replace Sound</source>
        <translation>Remplacer le son</translation>
    </message>
    <message>
        <source>A sound named “%1” is already in your sounds folder. Replace it?</source>
        <translation>Un son nommé «&#xa0;%1&#xa0;» se trouve déjà dans votre dossier de sons. Le remplacer&#xa0;?</translation>
    </message>
    <message>
        <source>Detection stopped</source>
        <translation>Détection arrêtée</translation>
    </message>
    <message>
        <source>No microphone could be opened</source>
        <translation>Impossible d’ouvrir un micro</translation>
    </message>
    <message>
        <source>No motion sensor found. Turn on Listen with microphone below.</source>
        <translation>Aucun capteur de mouvement. Activez «&#xa0;Écouter au micro&#xa0;».</translation>
    </message>
    <message>
        <source>Paused</source>
        <translation>En pause</translation>
    </message>
    <message>
        <source>Listening through the microphone</source>
        <translation>Écoute par le micro</translation>
    </message>
    <message>
        <source>Active, also listening through the microphone</source>
        <translation>Actif, écoute aussi par le micro</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Actif</translation>
    </message>
    <message>
        <source>Add Sound…</source>
        <translation>Ajouter un son…</translation>
    </message>
    <message>
        <source>Open Sounds Folder</source>
        <translation>Ouvrir le dossier des sons</translation>
    </message>
    <message>
        <source>“%1” is no longer in your sounds folder; playing default</source>
        <translation>«&#xa0;%1&#xa0;» n’est plus dans votre dossier de sons&#xa0;; lecture de default</translation>
    </message>
    <message>
        <source>Add Sound</source>
        <translation>Ajouter un son</translation>
    </message>
    <message>
        <source>Could not play “%1”</source>
        <translation>Impossible de jouer «&#xa0;%1&#xa0;»</translation>
    </message>
    <message>
        <source>Paused, and no sound can play</source>
        <translation>En pause, et aucun son possible</translation>
    </message>
    <message>
        <source>Listening, but no sound can play</source>
        <translation>À l’écoute, mais aucun son possible</translation>
    </message>
    <message>
        <source>Active and listening, but no sound can play</source>
        <translation>Actif et à l’écoute, mais aucun son possible</translation>
    </message>
    <message>
        <source>Active, but no sound can play</source>
        <translation>Actif, mais aucun son possible</translation>
    </message>
</context>
<context>
    <name>QuimbleApp</name>
    <message>
        <source>the app&apos;s path holds a line break or another control character</source>
        <translation>le chemin de l’application contient un saut de ligne ou un autre caractère de contrôle</translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation>Lancer à la connexion</translation>
    </message>
    <message>
        <source>unavailable: %1</source>
        <translation>indisponible&#xa0;: %1</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quitter</translation>
    </message>
    <message>
        <source>Open Quimble</source>
        <translation>Ouvrir Quimble</translation>
    </message>
</context>
<context>
    <name>SoundLibrary</name>
    <message>
        <source>Audio files (%1)</source>
        <translation>Fichiers audio (%1)</translation>
    </message>
</context>
<context>
    <name>UpdaterController</name>
    <message>
        <source>Update Error!</source>
        <translation>Erreur de mise à jour&#xa0;!</translation>
    </message>
    <message>
        <source>An error occurred in retrieving update information. Please try again later.</source>
        <translation>Une erreur s’est produite lors de la récupération des informations de mise à jour. Veuillez réessayer plus tard.</translation>
    </message>
    <message>
        <source>Download it from:</source>
        <translation>Téléchargez-la depuis&#xa0;:</translation>
    </message>
    <message>
        <source>The feed at %1 is too large (over %2 KiB).</source>
        <translation>Le flux à l’adresse %1 est trop volumineux (plus de %2&#xa0;Kio).</translation>
    </message>
    <message>
        <source>%1 did not finish sending the feed in %2 s.</source>
        <translation>%1 n’a pas fini d’envoyer le flux en %2&#xa0;s.</translation>
    </message>
    <message>
        <source>The update check timed out. Please try again later.</source>
        <translation>La recherche de mises à jour a expiré. Veuillez réessayer plus tard.</translation>
    </message>
    <message>
        <source>%1 sent nothing for %2 s.</source>
        <translation>%1 n’a rien envoyé pendant %2&#xa0;s.</translation>
    </message>
    <message>
        <source>The feed&apos;s download link is not a usable https link.</source>
        <translation>Le lien de téléchargement du flux n’est pas un lien https utilisable.</translation>
    </message>
    <message>
        <source>A new version of %1 is available!</source>
        <translation>Une nouvelle version de %1 est disponible&#xa0;!</translation>
    </message>
    <message>
        <source>%1 %2 is now available—you have %3.</source>
        <translation>%1 %2 est disponible — vous avez la version %3.</translation>
    </message>
    <message>
        <source>You&apos;re up to date</source>
        <translation>Vous êtes à jour</translation>
    </message>
    <message>
        <source>%1 %2 is currently the newest version available.</source>
        <translation>%1 %2 est actuellement la version la plus récente.</translation>
    </message>
</context>
</TS>
