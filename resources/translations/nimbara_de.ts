<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Nimbara</name>
    <message>
        <source>TOUR_WINDOW_TITLE</source>
        <translation>Kurze Einführung</translation>
    </message>
    <message>
        <source>LOCK_BUTTON</source>
        <translation>Sperren</translation>
    </message>
    <message>
        <source>UNLOCK_BUTTON</source>
        <translation>Entsperren</translation>
    </message>
    <message>
        <source>UNITS_BUTTON</source>
        <translation>°C / °F</translation>
    </message>
    <message>
        <source>DATE_BUTTON</source>
        <translation>Uhr</translation>
    </message>
    <message>
        <source>LOCATION_BUTTON</source>
        <translation>Ort</translation>
    </message>
    <message>
        <source>ALIGN_BUTTON</source>
        <translation>Ausrichtung</translation>
    </message>
    <message>
        <source>COLOR_BUTTON</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>UPDATING_WEATHER</source>
        <translation>WETTER WIRD GELADEN</translation>
    </message>
    <message>
        <source>PLEASE_WAIT</source>
        <translation>BITTE WARTEN</translation>
    </message>
    <message>
        <source>OUTDATED_VERSION</source>
        <translation>VERALTETE VERSION</translation>
    </message>
    <message>
        <source>PLEASE_UPDATE_APPLICATION</source>
        <translation>BITTE NIMBARA AKTUALISIEREN</translation>
    </message>
    <message>
        <source>BLACKLIST</source>
        <translation>DIENST VERWEIGERT</translation>
    </message>
    <message>
        <source>DATA_DOWNLOAD_ERROR</source>
        <translation>WETTER NICHT VERFÜGBAR</translation>
    </message>
    <message>
        <source>LOCATION_SERVICES_DISABLED</source>
        <translation>ORTUNGSDIENSTE AUS</translation>
    </message>
    <message>
        <source>LOCATION_SERVICES_ENABLE</source>
        <translation>RECHTSKLICK: ORT WÄHLEN</translation>
    </message>
    <message>
        <source>LOCATION_DENIED_TITLE</source>
        <translation>ORTUNG NICHT ERLAUBT</translation>
    </message>
    <message>
        <source>LOCATION_DENIED_SUBTITLE</source>
        <translation>ERLAUBEN SIE NIMBARA DEN ZUGRIFF AUF IHREN ORT</translation>
    </message>
    <message>
        <source>STEP_1</source>
        <translation>Nimbara liegt auf Ihrem Schreibtisch unter Ihren Fenstern und zeigt Uhrzeit, Wetter und Ort. Zeigen Sie darauf, um den Schloss-Knopf zu sehen. Ein Rechtsklick öffnet sein Menü: Unter Standort › Ort wählen… legen Sie den Ort mit seinem Namen fest.</translation>
    </message>
    <message>
        <source>STEP_2</source>
        <translation>Entsperren Sie das Widget, um es zu verschieben, zu vergrößern und Farbe, Einheit, Uhr, Ort und Ausrichtung zu wählen. Sperren Sie es wieder, damit es an seinem Platz bleibt.</translation>
    </message>
    <message>
        <source>PROGRESS_STEP_1</source>
        <translation>Schritt 1 von 2</translation>
    </message>
    <message>
        <source>PROGRESS_STEP_2</source>
        <translation>Schritt 2 von 2</translation>
    </message>
    <message>
        <source>SKIP_BUTTON</source>
        <translation>Überspringen</translation>
    </message>
    <message>
        <source>NEXT_BUTTON</source>
        <translation>Weiter</translation>
    </message>
    <message>
        <source>FINISH_BUTTON</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>CLOSE_BUTTON</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>CLEAR</source>
        <translation>KLAR</translation>
    </message>
    <message>
        <source>PARTLY-CLOUDY</source>
        <translation>TEILWEISE BEWÖLKT</translation>
    </message>
    <message>
        <source>CLOUDY</source>
        <translation>BEWÖLKT</translation>
    </message>
    <message>
        <source>FOG</source>
        <translation>NEBEL</translation>
    </message>
    <message>
        <source>DRIZZLE</source>
        <translation>NIESELREGEN</translation>
    </message>
    <message>
        <source>FREEZING-RAIN</source>
        <translation>GEFRIERENDER REGEN</translation>
    </message>
    <message>
        <source>RAIN</source>
        <translation>REGEN</translation>
    </message>
    <message>
        <source>SHOWERS</source>
        <translation>SCHAUER</translation>
    </message>
    <message>
        <source>SNOW</source>
        <translation>SCHNEE</translation>
    </message>
    <message>
        <source>THUNDERSTORM</source>
        <translation>GEWITTER</translation>
    </message>
    <message>
        <source>FORECAST_MENU</source>
        <translation>Vorhersage</translation>
    </message>
    <message>
        <source>FORECAST_WINDOW_TITLE</source>
        <translation>Wettervorhersage</translation>
    </message>
    <message>
        <source>UPDATED_AT_FROM</source>
        <translation>Aktualisiert %1 · %2</translation>
    </message>
    <message>
        <source>UPDATED_AT</source>
        <translation>Aktualisiert %1</translation>
    </message>
    <message>
        <source>UPDATED_HOURS_AGO</source>
        <translation>Aktualisiert vor %1 Std.</translation>
    </message>
    <message>
        <source>TODAY_HIGH_LOW</source>
        <translation>Höchstwert %1 · Tiefstwert %2</translation>
    </message>
    <message>
        <source>SUNRISE_SUNSET</source>
        <translation>Sonnenaufgang %1 · Sonnenuntergang %2</translation>
    </message>
    <message>
        <source>FORECAST_NOT_AVAILABLE</source>
        <translation>Noch keine Vorhersage</translation>
    </message>
    <message>
        <source>FEELS_LIKE</source>
        <translation>Gefühlt %1</translation>
    </message>
    <message>
        <source>WIND</source>
        <translation>Wind %1</translation>
    </message>
    <message>
        <source>WIND_KMH</source>
        <translation>%1 km/h</translation>
    </message>
    <message>
        <source>WIND_MPH</source>
        <translation>%1 mph</translation>
    </message>
    <message>
        <source>WIND_MS</source>
        <translation>%1 m/s</translation>
    </message>
    <message>
        <source>HUMIDITY</source>
        <translation>Luftfeuchtigkeit %1 %</translation>
    </message>
    <message>
        <source>WIND_FROM_N</source>
        <translation>N</translation>
    </message>
    <message>
        <source>WIND_FROM_NE</source>
        <translation>NO</translation>
    </message>
    <message>
        <source>WIND_FROM_E</source>
        <translation>O</translation>
    </message>
    <message>
        <source>WIND_FROM_SE</source>
        <translation>SO</translation>
    </message>
    <message>
        <source>WIND_FROM_S</source>
        <translation>S</translation>
    </message>
    <message>
        <source>WIND_FROM_SW</source>
        <translation>SW</translation>
    </message>
    <message>
        <source>WIND_FROM_W</source>
        <translation>W</translation>
    </message>
    <message>
        <source>WIND_FROM_NW</source>
        <translation>NW</translation>
    </message>
    <message>
        <source>WEEK_TODAY</source>
        <translation>Heute</translation>
    </message>
    <message>
        <source>PRECIPITATION_MM</source>
        <translation>%1 mm</translation>
    </message>
    <message>
        <source>SERVICE_UNREACHABLE</source>
        <translation>Der Wetterdienst ist nicht erreichbar (seit %1)</translation>
    </message>
    <message>
        <source>ABOUT_MENU</source>
        <translation>Über Nimbara</translation>
    </message>
    <message>
        <source>FEEDBACK_MENU</source>
        <translation>Rückmeldung senden…</translation>
    </message>
    <message>
        <source>QUIT_MENU</source>
        <translation>Nimbara beenden</translation>
    </message>
    <message>
        <source>START_AT_LOGIN</source>
        <translation>Beim Anmelden starten</translation>
    </message>
    <message>
        <source>FEEDBACK_WINDOW_TITLE</source>
        <translation>Rückmeldung</translation>
    </message>
    <message>
        <source>FEEDBACK_TYPE_BUG</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>FEEDBACK_TYPE_IDEA</source>
        <translation>Idee</translation>
    </message>
    <message>
        <source>FEEDBACK_TYPE_QUESTION</source>
        <translation>Frage</translation>
    </message>
    <message>
        <source>FEEDBACK_TYPE_OTHER</source>
        <translation>Sonstiges</translation>
    </message>
    <message>
        <source>FEEDBACK_NAME</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>FEEDBACK_EMAIL</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>FEEDBACK_MESSAGE</source>
        <translation>Nachricht</translation>
    </message>
    <message>
        <source>FEEDBACK_SEND</source>
        <translation>Senden</translation>
    </message>
    <message>
        <source>FEEDBACK_NOT_SENT</source>
        <translation>Ihre Nachricht konnte nicht gesendet werden. Bitte versuchen Sie es erneut.</translation>
    </message>
    <message>
        <source>FEEDBACK_BLANK</source>
        <translation>Ein Name oder eine Nachricht nur aus Leerzeichen kann nicht gesendet werden.</translation>
    </message>
    <message>
        <source>FEEDBACK_SENT</source>
        <translation>Danke! Ihre Nachricht wurde gesendet.</translation>
    </message>
    <message>
        <source>FEEDBACK_EMAIL_INVALID</source>
        <translation>Senden geht erst mit einer vollständigen E-Mail-Adresse, etwa name@example.org.</translation>
    </message>
    <message>
        <source>ABOUT_WINDOW_TITLE</source>
        <translation>Über Nimbara</translation>
    </message>
    <message>
        <source>ABOUT_WEBSITE_BUTTON</source>
        <translation>Nimbara-Website</translation>
    </message>
    <message>
        <source>ABOUT_FORECAST_BUTTON</source>
        <translation>Wetterdaten: Open-Meteo</translation>
    </message>
    <message>
        <source>ABOUT_ATTRIBUTION</source>
        <translation>Wetterdaten von Open-Meteo.com (CC BY 4.0) und MET Norway (CC BY 4.0). Ortsnamen von GeoNames (CC BY 4.0). IP-Geolokalisierung von DB-IP (CC BY 4.0). Luftqualität: Copernicus Atmosphere Monitoring Service (CAMS) über Open-Meteo.</translation>
    </message>
    <message>
        <source>Nimbara version %@ build %@</source>
        <translation>Nimbara Version %@, Build %@</translation>
    </message>
    <message>
        <source>LOCATION_MENU</source>
        <translation>Standort</translation>
    </message>
    <message>
        <source>LOCATION_AUTOMATIC_MENU</source>
        <translation>Automatisch (Ortungsdienst)</translation>
    </message>
    <message>
        <source>LOCATION_APPROXIMATE_MENU</source>
        <translation>Ungefähr (Netzwerkadresse)</translation>
    </message>
    <message>
        <source>LOCATION_APPROXIMATE_UNKNOWN_MENU</source>
        <translation>Ungefähr (der Dienst kann es nicht sagen)</translation>
    </message>
    <message>
        <source>LOCATION_CUSTOM_MENU</source>
        <translation>Eigene Einstellung</translation>
    </message>
    <message>
        <source>LOCATION_CHOOSE_MENU</source>
        <translation>Ort wählen…</translation>
    </message>
    <message>
        <source>CHOOSE_PLACE_TITLE</source>
        <translation>Ort wählen</translation>
    </message>
    <message>
        <source>CHOOSE_PLACE_PLACEHOLDER</source>
        <translation>Name eines Ortes</translation>
    </message>
    <message>
        <source>CHOOSE_PLACE_NONE</source>
        <translation>Kein Ort dieses Namens.</translation>
    </message>
    <message>
        <source>CHOOSE_PLACE_FAILED</source>
        <translation>Der Wetterdienst ist nicht erreichbar. Bitte gleich noch einmal versuchen.</translation>
    </message>
    <message>
        <source>LOCATION_UNKNOWN_TITLE</source>
        <translation>STANDORT UNBEKANNT</translation>
    </message>
    <message>
        <source>LOCATION_UNKNOWN_SUBTITLE</source>
        <translation>ORT IM MENÜ WÄHLEN</translation>
    </message>
    <message>
        <source>WIDGET_ACCESSIBLE_NAME</source>
        <translation>Nimbara-Wetter</translation>
    </message>
    <message>
        <source>UPDATING_ACCESSIBLE_NAME</source>
        <translation>Das Wetter wird aktualisiert</translation>
    </message>
    <message>
        <source>UNLOCK_ACCESSIBLE_NAME</source>
        <translation>Widget entsperren</translation>
    </message>
    <message>
        <source>LOCK_ACCESSIBLE_NAME</source>
        <translation>Widget sperren</translation>
    </message>
    <message>
        <source>CHART_ACCESSIBLE_NAME</source>
        <translation>Vorhersage für die nächsten 24 Stunden</translation>
    </message>
    <message>
        <source>CHART_DESCRIPTION_RANGE</source>
        <translation>Von %1 bis %2: am kältesten %3 um %4, am wärmsten %5 um %6.</translation>
    </message>
    <message>
        <source>CHART_DESCRIPTION_DRY</source>
        <translation>Kein Niederschlag erwartet.</translation>
    </message>
    <message>
        <source>CHART_DESCRIPTION_RAIN</source>
        <translation>Niederschlag ab %1, insgesamt %2 mm.</translation>
    </message>
    <message>
        <source>CHART_DESCRIPTION_CHANCE</source>
        <translation>Niederschlagswahrscheinlichkeit bis %1 %.</translation>
    </message>
    <message>
        <source>LINES_ACCESSIBLE_NAME</source>
        <translation>Uhrzeit, Wetter und Ort</translation>
    </message>
    <message>
        <source>CHOOSE_PLACE_CLEAR</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>WARNINGS_ACCESSIBLE_NAME</source>
        <translation>Wetterwarnungen</translation>
    </message>
    <message>
        <source>WARNING_SEVERITY_EXTREME</source>
        <translation>Extreme Unwetterwarnung</translation>
    </message>
    <message>
        <source>WARNING_SEVERITY_SEVERE</source>
        <translation>Unwetterwarnung</translation>
    </message>
    <message>
        <source>WARNING_SEVERITY_MODERATE</source>
        <translation>Wetterwarnung</translation>
    </message>
    <message>
        <source>WARNING_SEVERITY_MINOR</source>
        <translation>Geringe Warnung</translation>
    </message>
    <message>
        <source>WARNING_SEVERITY_UNKNOWN</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>WARNING_ISSUER</source>
        <translation>Herausgegeben von %1</translation>
    </message>
    <message>
        <source>WARNING_FROM_UNTIL</source>
        <translation>Von %1 bis %2</translation>
    </message>
    <message>
        <source>WARNING_UNTIL</source>
        <translation>Bis %1</translation>
    </message>
    <message>
        <source>WARNING_FROM</source>
        <translation>Ab %1 bis auf Weiteres</translation>
    </message>
    <message>
        <source>WARNING_SOURCE_LINK</source>
        <translation>Vollständige Warnung bei der Quelle</translation>
    </message>
    <message>
        <source>WARNING_CREDIT</source>
        <translation>Quelle: %1</translation>
    </message>
    <message>
        <source>WARNING_NOTIFICATIONS_MENU</source>
        <translation>Warnmeldungen</translation>
    </message>
    <message>
        <source>WARNING_NOTIFY_SEVERE</source>
        <translation>Ab Unwetter</translation>
    </message>
    <message>
        <source>WARNING_NOTIFY_MODERATE</source>
        <translation>Ab mäßiger Warnung</translation>
    </message>
    <message>
        <source>WARNING_NOTIFY_NEVER</source>
        <translation>Nie</translation>
    </message>
    <message>
        <source>WARNING_NOTIFICATION_TITLE</source>
        <translation>Wetterwarnung: %1</translation>
    </message>
    <message>
        <source>NEXT_HOUR_NONE</source>
        <translation>Kein Niederschlag in der nächsten Stunde erwartet</translation>
    </message>
    <message>
        <source>NEXT_HOUR_STARTING</source>
        <translation>%1 in etwa %2 Min.</translation>
    </message>
    <message>
        <source>NEXT_HOUR_STARTING_WITHIN</source>
        <translation>%1 innerhalb der nächsten Stunde</translation>
    </message>
    <message>
        <source>NEXT_HOUR_STOPPING</source>
        <translation>%1, endet in etwa %2 Min.</translation>
    </message>
    <message>
        <source>NEXT_HOUR_STOPPING_WITHIN</source>
        <translation>%1, endet innerhalb der nächsten Stunde</translation>
    </message>
    <message>
        <source>NEXT_HOUR_SHOWER</source>
        <translation>%1 in etwa %2 Min., für etwa %3 Min.</translation>
    </message>
    <message>
        <source>NEXT_HOUR_CONTINUING</source>
        <translation>%1 die nächste Stunde über</translation>
    </message>
    <message>
        <source>NEXT_HOUR_LIGHT_RAIN</source>
        <translation>Leichter Regen</translation>
    </message>
    <message>
        <source>NEXT_HOUR_RAIN</source>
        <translation>Regen</translation>
    </message>
    <message>
        <source>NEXT_HOUR_HEAVY_RAIN</source>
        <translation>Starker Regen</translation>
    </message>
    <message>
        <source>NEXT_HOUR_LIGHT_SNOW</source>
        <translation>Leichter Schneefall</translation>
    </message>
    <message>
        <source>NEXT_HOUR_SNOW</source>
        <translation>Schneefall</translation>
    </message>
    <message>
        <source>NEXT_HOUR_HEAVY_SNOW</source>
        <translation>Starker Schneefall</translation>
    </message>
    <message>
        <source>NEXT_HOUR_LIGHT_PRECIPITATION</source>
        <translation>Leichter Niederschlag</translation>
    </message>
    <message>
        <source>NEXT_HOUR_PRECIPITATION</source>
        <translation>Niederschlag</translation>
    </message>
    <message>
        <source>NEXT_HOUR_HEAVY_PRECIPITATION</source>
        <translation>Starker Niederschlag</translation>
    </message>
    <message>
        <source>NEXT_HOUR_BASIS</source>
        <translation>Nächste Stunde · %1</translation>
    </message>
    <message>
        <source>NEXT_HOUR_BASIS_RADAR</source>
        <translation>Radar, MET Norway</translation>
    </message>
    <message>
        <source>NEXT_HOUR_BASIS_MODEL</source>
        <translation>Vorhersagemodell</translation>
    </message>
    <message>
        <source>NEXT_HOUR_BASIS_HOURLY</source>
        <translation>stündliche Vorhersage</translation>
    </message>
    <message>
        <source>NEXT_HOUR_NOW</source>
        <translation>jetzt</translation>
    </message>
    <message>
        <source>MINUTES</source>
        <translation>%1 Min.</translation>
    </message>
    <message>
        <source>AIR_QUALITY</source>
        <translation>Luftqualität: %1, %2</translation>
    </message>
    <message>
        <source>AIR_QUALITY_POLLUTANT</source>
        <translation>%1 (vor allem %2)</translation>
    </message>
    <message>
        <source>AIR_EAQI</source>
        <translation>Europäischer LQI %1</translation>
    </message>
    <message>
        <source>AIR_USAQI</source>
        <translation>US-AQI %1</translation>
    </message>
    <message>
        <source>AIR_BAND_GOOD</source>
        <translation>gut</translation>
    </message>
    <message>
        <source>AIR_BAND_FAIR</source>
        <translation>mäßig</translation>
    </message>
    <message>
        <source>AIR_BAND_MODERATE</source>
        <translation>mittel</translation>
    </message>
    <message>
        <source>AIR_BAND_POOR</source>
        <translation>schlecht</translation>
    </message>
    <message>
        <source>AIR_BAND_VERY_POOR</source>
        <translation>sehr schlecht</translation>
    </message>
    <message>
        <source>AIR_BAND_EXTREMELY_POOR</source>
        <translation>extrem schlecht</translation>
    </message>
    <message>
        <source>AIR_BAND_UNHEALTHY_FOR_SENSITIVE_GROUPS</source>
        <translation>ungesund für empfindliche Gruppen</translation>
    </message>
    <message>
        <source>AIR_BAND_UNHEALTHY</source>
        <translation>ungesund</translation>
    </message>
    <message>
        <source>AIR_BAND_VERY_UNHEALTHY</source>
        <translation>sehr ungesund</translation>
    </message>
    <message>
        <source>AIR_BAND_HAZARDOUS</source>
        <translation>gefährlich</translation>
    </message>
    <message>
        <source>AIR_CREDIT</source>
        <translation>CAMS über Open-Meteo</translation>
    </message>
    <message>
        <source>UV_NOW_MAX</source>
        <translation>UV %1 (%2), heute bis %3</translation>
    </message>
    <message>
        <source>UV_NOW</source>
        <translation>UV %1 (%2)</translation>
    </message>
    <message>
        <source>UV_MAX</source>
        <translation>UV heute bis %1 (%2)</translation>
    </message>
    <message>
        <source>UV_LOW</source>
        <translation>niedrig</translation>
    </message>
    <message>
        <source>UV_MODERATE</source>
        <translation>mäßig</translation>
    </message>
    <message>
        <source>UV_HIGH</source>
        <translation>hoch</translation>
    </message>
    <message>
        <source>UV_VERY_HIGH</source>
        <translation>sehr hoch</translation>
    </message>
    <message>
        <source>UV_EXTREME</source>
        <translation>extrem</translation>
    </message>
    <message>
        <source>PRESSURE</source>
        <translation>Luftdruck %1</translation>
    </message>
    <message>
        <source>PRESSURE_TREND</source>
        <translation>Luftdruck %1, %2</translation>
    </message>
    <message>
        <source>PRESSURE_RISING</source>
        <translation>steigend</translation>
    </message>
    <message>
        <source>PRESSURE_FALLING</source>
        <translation>fallend</translation>
    </message>
    <message>
        <source>PRESSURE_STEADY</source>
        <translation>gleichbleibend</translation>
    </message>
    <message>
        <source>PRESSURE_HPA</source>
        <translation>%1 hPa</translation>
    </message>
    <message>
        <source>PRESSURE_INHG</source>
        <translation>%1 inHg</translation>
    </message>
    <message>
        <source>PRESSURE_MMHG</source>
        <translation>%1 mmHg</translation>
    </message>
    <message>
        <source>VISIBILITY</source>
        <translation>Sicht %1</translation>
    </message>
    <message>
        <source>VISIBILITY_KM</source>
        <translation>%1 km</translation>
    </message>
    <message>
        <source>VISIBILITY_M</source>
        <translation>%1 m</translation>
    </message>
    <message>
        <source>VISIBILITY_MI</source>
        <translation>%1 mi</translation>
    </message>
    <message>
        <source>DEW_POINT</source>
        <translation>Taupunkt %1</translation>
    </message>
    <message>
        <source>MOON_LIT</source>
        <translation>%1, zu %2 % beleuchtet</translation>
    </message>
    <message>
        <source>MOON_NEW</source>
        <translation>Neumond</translation>
    </message>
    <message>
        <source>MOON_WAXING_CRESCENT</source>
        <translation>Zunehmende Sichel</translation>
    </message>
    <message>
        <source>MOON_FIRST_QUARTER</source>
        <translation>Erstes Viertel</translation>
    </message>
    <message>
        <source>MOON_WAXING_GIBBOUS</source>
        <translation>Zunehmender Mond</translation>
    </message>
    <message>
        <source>MOON_FULL</source>
        <translation>Vollmond</translation>
    </message>
    <message>
        <source>MOON_WANING_GIBBOUS</source>
        <translation>Abnehmender Mond</translation>
    </message>
    <message>
        <source>MOON_LAST_QUARTER</source>
        <translation>Letztes Viertel</translation>
    </message>
    <message>
        <source>MOON_WANING_CRESCENT</source>
        <translation>Abnehmende Sichel</translation>
    </message>
    <message>
        <source>MOONRISE</source>
        <translation>Mondaufgang %1</translation>
    </message>
    <message>
        <source>MOONSET</source>
        <translation>Monduntergang %1</translation>
    </message>
    <message>
        <source>MOON_UP_ALL_DAY</source>
        <translation>Mond den ganzen Tag über dem Horizont</translation>
    </message>
    <message>
        <source>MOON_DOWN_ALL_DAY</source>
        <translation>Mond den ganzen Tag unter dem Horizont</translation>
    </message>
</context>
</TS>
