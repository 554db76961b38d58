<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>wren::CwrenApp</name>
    <message>
        <source>wren: cannot write the screenshot to %1: %2</source>
        <translation>wren: Das Bildschirmfoto kann nicht nach %1 geschrieben werden: %2</translation>
    </message>
</context>
<context>
    <name>wren::DialogTemplate</name>
    <message>
        <source>A&amp;uto</source>
        <translation>A&amp;uto</translation>
    </message>
    <message>
        <source>A&amp;GPS</source>
        <translation>A&amp;GPS</translation>
    </message>
    <message>
        <source>&amp;Status</source>
        <translation>&amp;Status</translation>
    </message>
    <message>
        <source>&amp;ROM AGPS</source>
        <translation>&amp;ROM AGPS</translation>
    </message>
    <message>
        <source>Port</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>Baudrate</source>
        <translation>Baudrate</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Trennen</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Verbinden</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>AGPS</source>
        <translation>AGPS</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Firmware D/L</source>
        <translation>Firmware laden</translation>
    </message>
    <message>
        <source>ROM AGPS</source>
        <translation>ROM AGPS</translation>
    </message>
    <message>
        <source>&amp;About wren...</source>
        <translation>&amp;Über wren...</translation>
    </message>
    <message>
        <source>About wren</source>
        <translation>Über wren</translation>
    </message>
    <message>
        <source>wren Version 1.0</source>
        <translation>wren Version 1.0</translation>
    </message>
</context>
<context>
    <name>wren::DialogWindow</name>
    <message>
        <source>Answer the open message first.</source>
        <translation>Beantworten Sie zuerst die offene Meldung.</translation>
    </message>
    <message>
        <source>Receiver &amp;view</source>
        <translation>&amp;Empfängeransicht</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Sav&amp;e sentences...</source>
        <translation>Sätze s&amp;peichern...</translation>
    </message>
    <message>
        <source>Recor&amp;d sentences...</source>
        <translation>Sätze &amp;aufzeichnen...</translation>
    </message>
    <message>
        <source>Stop recor&amp;ding</source>
        <translation>Aufzeichnung &amp;beenden</translation>
    </message>
    <message>
        <source>Saved %1 sentence to %2</source>
        <translation>%1 Satz in %2 gespeichert</translation>
    </message>
    <message>
        <source>Saved %1 sentences to %2</source>
        <translation>%1 Sätze in %2 gespeichert</translation>
    </message>
    <message>
        <source>Recording the sentences to %1</source>
        <translation>Die Sätze werden in %1 aufgezeichnet</translation>
    </message>
    <message>
        <source>Recorded %1 sentence to %2</source>
        <translation>%1 Satz in %2 aufgezeichnet</translation>
    </message>
    <message>
        <source>Recorded %1 sentences to %2</source>
        <translation>%1 Sätze in %2 aufgezeichnet</translation>
    </message>
    <message>
        <source>Record the sentences to</source>
        <translation>Sätze aufzeichnen in</translation>
    </message>
    <message>
        <source>Save the sentences as</source>
        <translation>Sätze speichern unter</translation>
    </message>
    <message>
        <source>NMEA sentences (*.nmea *.txt)</source>
        <translation>NMEA-Sätze (*.nmea *.txt)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>Alle Dateien (*)</translation>
    </message>
    <message>
        <source>S&amp;tation...</source>
        <translation>S&amp;tation...</translation>
    </message>
    <message>
        <source>A task is working with the receiver. Wait until it has ended, then close wren.</source>
        <translation>Eine Aufgabe arbeitet mit dem Empfänger. Warten Sie, bis sie beendet ist, und schließen Sie wren dann.</translation>
    </message>
    <message>
        <source>wren is connected to %1. Close the connection and quit wren?</source>
        <translation>wren ist mit %1 verbunden. Die Verbindung trennen und wren beenden?</translation>
    </message>
</context>
<context>
    <name>wren::Options</name>
    <message>
        <source>Write a picture of the window as it starts to FILE (PNG) and exit.</source>
        <translation>Ein Bild des Fensters beim Start als PNG in FILE schreiben und beenden.</translation>
    </message>
    <message>
        <source>Open the station, which services every receiver plugged in, with TASK chosen: firmware, agps or rom-agps.</source>
        <translation>Die Station öffnen, die jeden eingesteckten Empfänger bedient, mit TASK gewählt: firmware, agps oder rom-agps.</translation>
    </message>
    <message>
        <source>Replace a GPS logger&apos;s firmware and watch the sentences it sends.</source>
        <translation>Die Firmware eines GPS-Loggers ersetzen und die Sätze verfolgen, die er sendet.</translation>
    </message>
    <message>
        <source>wren: --station %1: choose firmware, agps or rom-agps.</source>
        <translation>wren: --station %1: Wählen Sie firmware, agps oder rom-agps.</translation>
    </message>
</context>
<context>
    <name>wren::PortList</name>
    <message>
        <source>(not plugged in)</source>
        <translation>(nicht eingesteckt)</translation>
    </message>
    <message>
        <source>Nothing behind it now; linked to %1</source>
        <translation>Derzeit kein Gerät dahinter; verknüpft mit %1</translation>
    </message>
    <message>
        <source>serial number %1</source>
        <translation>Seriennummer %1</translation>
    </message>
    <message>
        <source>driver %1</source>
        <translation>Treiber %1</translation>
    </message>
    <message>
        <source>the same device as %1</source>
        <translation>dasselbe Gerät wie %1</translation>
    </message>
</context>
<context>
    <name>wren::ReceiverView</name>
    <message>
        <source>Receiver</source>
        <translation>Empfänger</translation>
    </message>
    <message>
        <source>Fix</source>
        <translation>Fix</translation>
    </message>
    <message>
        <source>Satellites used and in view</source>
        <translation>Genutzte und sichtbare Satelliten</translation>
    </message>
    <message>
        <source>&amp;Hide</source>
        <translation>&amp;Ausblenden</translation>
    </message>
    <message>
        <source>Hide the receiver view</source>
        <translation>Empfängeransicht ausblenden</translation>
    </message>
    <message>
        <source>Hide the receiver view (Ctrl+R shows it again)</source>
        <translation>Empfängeransicht ausblenden (Strg+R zeigt sie wieder)</translation>
    </message>
    <message>
        <source>Time to first fix</source>
        <translation>Zeit bis zum ersten Fix</translation>
    </message>
    <message>
        <source>UTC time</source>
        <translation>UTC-Zeit</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
    </message>
    <message>
        <source>Altitude</source>
        <translation>Höhe</translation>
    </message>
    <message>
        <source>Dilution of precision</source>
        <translation>Genauigkeitsminderung (DOP)</translation>
    </message>
    <message>
        <source>Systems in view</source>
        <translation>Sichtbare Systeme</translation>
    </message>
    <message>
        <source>Sky plot</source>
        <translation>Himmelsansicht</translation>
    </message>
    <message>
        <source>Signal bars</source>
        <translation>Signalbalken</translation>
    </message>
    <message>
        <source>Altitude %1</source>
        <translation>Höhe %1</translation>
    </message>
</context>
<context>
    <name>wren::SatelliteWidget</name>
    <message>
        <source>no satellites in view</source>
        <translation>keine Satelliten sichtbar</translation>
    </message>
</context>
<context>
    <name>wren::SkyPlot</name>
    <message>
        <source>N</source>
        <comment>compass point: north</comment>
        <translation>N</translation>
    </message>
    <message>
        <source>E</source>
        <comment>compass point: east</comment>
        <translation>O</translation>
    </message>
    <message>
        <source>S</source>
        <comment>compass point: south</comment>
        <translation>S</translation>
    </message>
    <message>
        <source>W</source>
        <comment>compass point: west</comment>
        <translation>W</translation>
    </message>
</context>
<context>
    <name>wren::StationTileView</name>
    <message>
        <source>%1: %2</source>
        <comment>a tile&apos;s position and state</comment>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>wren::StationWindow</name>
    <message>
        <source>Plug in the receivers. %1 serial port already there is left alone.</source>
        <translation>Stecken Sie die Empfänger ein. %1 bereits vorhandener serieller Port bleibt unberührt.</translation>
    </message>
    <message>
        <source>Plug in the receivers. %1 serial ports already there are left alone.</source>
        <translation>Stecken Sie die Empfänger ein. %1 bereits vorhandene serielle Ports bleiben unberührt.</translation>
    </message>
    <message>
        <source>%1: its line of the service log was lost: %2</source>
        <translation>%1: Die Zeile im Serviceprotokoll ging verloren: %2</translation>
    </message>
    <message>
        <source>wren station</source>
        <translation>wren-Station</translation>
    </message>
    <message>
        <source>Task:</source>
        <translation>Aufgabe:</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>&amp;Starten</translation>
    </message>
    <message>
        <source>Expected:</source>
        <translation>Erwartet:</translation>
    </message>
    <message>
        <source>any</source>
        <comment>no number of receivers expected</comment>
        <translation>beliebig</translation>
    </message>
    <message>
        <source>How many receivers the batch has (any: no number)</source>
        <translation>Wie viele Empfänger die Serie umfasst (beliebig: keine Anzahl)</translation>
    </message>
    <message>
        <source>Sound and flash</source>
        <translation>Ton und Blinken</translation>
    </message>
    <message>
        <source>&amp;Log file...</source>
        <translation>&amp;Protokolldatei...</translation>
    </message>
    <message>
        <source>&amp;Export CSV...</source>
        <translation>CSV &amp;exportieren...</translation>
    </message>
    <message>
        <source>Only:</source>
        <translation>Nur:</translation>
    </message>
    <message>
        <source>every device; or USB vendor:product (067b:2303), by-id patterns (usb-FTDI*), separated by spaces</source>
        <translation>jedes Gerät; oder USB-Hersteller:Produkt (067b:2303), by-id-Muster (usb-FTDI*), durch Leerzeichen getrennt</translation>
    </message>
    <message>
        <source>ephemeris %1 from %2</source>
        <translation>Ephemeride %1 von %2</translation>
    </message>
    <message>
        <source>no FTP server (set HOST in FTP.ini)</source>
        <translation>keinem FTP-Server (HOST in FTP.ini setzen)</translation>
    </message>
    <message>
        <source>%1, kept while recent</source>
        <translation>%1, behalten, solange aktuell</translation>
    </message>
    <message>
        <source>(%1 in service)</source>
        <translation>(%1 in Bearbeitung)</translation>
    </message>
    <message>
        <source>Log: %1</source>
        <translation>Protokoll: %1</translation>
    </message>
    <message>
        <source>Left alone (not matched by the filter): %1</source>
        <translation>Unberührt gelassen (passt nicht zum Filter): %1</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Wird angehalten...</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Anhalten</translation>
    </message>
    <message>
        <source>Only: %1</source>
        <translation>Nur: %1</translation>
    </message>
    <message>
        <source>Cancelled: nothing was sent to any receiver.</source>
        <translation>Abgebrochen: An keinen Empfänger wurde etwas gesendet.</translation>
    </message>
    <message>
        <source>The service log: %1 Choose another with Log file...</source>
        <translation>Das Serviceprotokoll: %1 Wählen Sie mit „Protokolldatei...“ ein anderes.</translation>
    </message>
    <message>
        <source>Stopped.</source>
        <translation>Angehalten.</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Kopieren</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>wren station: %1</source>
        <translation>wren-Station: %1</translation>
    </message>
    <message>
        <source>%1: %2. Choose a folder you can write to.</source>
        <translation>%1: %2. Wählen Sie einen Ordner, in den Sie schreiben können.</translation>
    </message>
    <message>
        <source>%1: %2. Choose the service log the station writes.</source>
        <translation>%1: %2. Wählen Sie das Serviceprotokoll, das die Station schreibt.</translation>
    </message>
    <message>
        <source>%1: %2. Free some space or choose another folder.</source>
        <translation>%1: %2. Geben Sie Speicherplatz frei oder wählen Sie einen anderen Ordner.</translation>
    </message>
    <message>
        <source>%1 receivers written to %2</source>
        <translation>%1 Empfänger in %2 geschrieben</translation>
    </message>
    <message>
        <source>; %1 lines skipped: not a service log line</source>
        <translation>; %1 Zeilen übersprungen: keine Zeile eines Serviceprotokolls</translation>
    </message>
    <message>
        <source>Service log</source>
        <translation>Serviceprotokoll</translation>
    </message>
    <message>
        <source>Service log to export</source>
        <translation>Zu exportierendes Serviceprotokoll</translation>
    </message>
    <message>
        <source>Export CSV</source>
        <translation>CSV exportieren</translation>
    </message>
    <message>
        <source>CSV files (*.csv)</source>
        <translation>CSV-Dateien (*.csv)</translation>
    </message>
</context>
</TS>
