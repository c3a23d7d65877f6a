<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru">
<context>
    <name>Nimbara</name>
    <message>
        <source>TOUR_WINDOW_TITLE</source>
        <translation>Краткий обзор</translation>
    </message>
    <message>
        <source>LOCK_BUTTON</source>
        <translation>Закрепить</translation>
    </message>
    <message>
        <source>UNLOCK_BUTTON</source>
        <translation>Открепить</translation>
    </message>
    <message>
        <source>UNITS_BUTTON</source>
        <translation>°C / °F</translation>
    </message>
    <message>
        <source>DATE_BUTTON</source>
        <translation>Часы</translation>
    </message>
    <message>
        <source>LOCATION_BUTTON</source>
        <translation>Место</translation>
    </message>
    <message>
        <source>ALIGN_BUTTON</source>
        <translation>Выравнивание</translation>
    </message>
    <message>
        <source>COLOR_BUTTON</source>
        <translation>Цвет</translation>
    </message>
    <message>
        <source>UPDATING_WEATHER</source>
        <translation>ОБНОВЛЕНИЕ ПОГОДЫ</translation>
    </message>
    <message>
        <source>PLEASE_WAIT</source>
        <translation>ПОДОЖДИТЕ</translation>
    </message>
    <message>
        <source>OUTDATED_VERSION</source>
        <translation>УСТАРЕВШАЯ ВЕРСИЯ</translation>
    </message>
    <message>
        <source>PLEASE_UPDATE_APPLICATION</source>
        <translation>ОБНОВИТЕ NIMBARA</translation>
    </message>
    <message>
        <source>BLACKLIST</source>
        <translation>СЕРВИС ОТКАЗАЛ</translation>
    </message>
    <message>
        <source>DATA_DOWNLOAD_ERROR</source>
        <translation>ПОГОДА НЕДОСТУПНА</translation>
    </message>
    <message>
        <source>LOCATION_SERVICES_DISABLED</source>
        <translation>ГЕОЛОКАЦИЯ ВЫКЛЮЧЕНА</translation>
    </message>
    <message>
        <source>LOCATION_SERVICES_ENABLE</source>
        <translation>ПРАВЫЙ ЩЕЛЧОК — ВЫБОР МЕСТА</translation>
    </message>
    <message>
        <source>LOCATION_DENIED_TITLE</source>
        <translation>ДОСТУП К МЕСТУ ЗАПРЕЩЁН</translation>
    </message>
    <message>
        <source>LOCATION_DENIED_SUBTITLE</source>
        <translation>РАЗРЕШИТЕ NIMBARA ОПРЕДЕЛЯТЬ МЕСТО</translation>
    </message>
    <message>
        <source>STEP_1</source>
        <translation>Nimbara располагается на рабочем столе под окнами и показывает время, погоду и место. Наведите на него указатель, чтобы увидеть кнопку замка. Щелчок правой кнопкой открывает его меню: Местоположение › Выбрать место… задаёт место по названию.</translation>
    </message>
    <message>
        <source>STEP_2</source>
        <translation>Разблокируйте виджет, чтобы переместить его, изменить размер и выбрать цвет, единицы, часы, место и выравнивание. Заблокируйте снова, чтобы закрепить.</translation>
    </message>
    <message>
        <source>PROGRESS_STEP_1</source>
        <translation>Шаг 1 из 2</translation>
    </message>
    <message>
        <source>PROGRESS_STEP_2</source>
        <translation>Шаг 2 из 2</translation>
    </message>
    <message>
        <source>SKIP_BUTTON</source>
        <translation>Пропустить</translation>
    </message>
    <message>
        <source>NEXT_BUTTON</source>
        <translation>Далее</translation>
    </message>
    <message>
        <source>FINISH_BUTTON</source>
        <translation>Готово</translation>
    </message>
    <message>
        <source>CLOSE_BUTTON</source>
        <translation>Закрыть</translation>
    </message>
    <message>
        <source>CLEAR</source>
        <translation>ЯСНО</translation>
    </message>
    <message>
        <source>PARTLY-CLOUDY</source>
        <translation>ПЕРЕМЕННАЯ ОБЛАЧНОСТЬ</translation>
    </message>
    <message>
        <source>CLOUDY</source>
        <translation>ОБЛАЧНО</translation>
    </message>
    <message>
        <source>FOG</source>
        <translation>ТУМАН</translation>
    </message>
    <message>
        <source>DRIZZLE</source>
        <translation>МОРОСЬ</translation>
    </message>
    <message>
        <source>FREEZING-RAIN</source>
        <translation>ЛЕДЯНОЙ ДОЖДЬ</translation>
    </message>
    <message>
        <source>RAIN</source>
        <translation>ДОЖДЬ</translation>
    </message>
    <message>
        <source>SHOWERS</source>
        <translation>ЛИВНИ</translation>
    </message>
    <message>
        <source>SNOW</source>
        <translation>СНЕГ</translation>
    </message>
    <message>
        <source>THUNDERSTORM</source>
        <translation>ГРОЗА</translation>
    </message>
    <message>
        <source>FORECAST_MENU</source>
        <translation>Прогноз</translation>
    </message>
    <message>
        <source>FORECAST_WINDOW_TITLE</source>
        <translation>Прогноз погоды</translation>
    </message>
    <message>
        <source>UPDATED_AT_FROM</source>
        <translation>Обновлено %1 · %2</translation>
    </message>
    <message>
        <source>UPDATED_AT</source>
        <translation>Обновлено %1</translation>
    </message>
    <message>
        <source>UPDATED_HOURS_AGO</source>
        <translation>Обновлено %1 ч назад</translation>
    </message>
    <message>
        <source>TODAY_HIGH_LOW</source>
        <translation>Макс. %1 · Мин. %2</translation>
    </message>
    <message>
        <source>SUNRISE_SUNSET</source>
        <translation>Восход %1 · Закат %2</translation>
    </message>
    <message>
        <source>FORECAST_NOT_AVAILABLE</source>
        <translation>Прогноза пока нет</translation>
    </message>
    <message>
        <source>FEELS_LIKE</source>
        <translation>Ощущается как %1</translation>
    </message>
    <message>
        <source>WIND</source>
        <translation>Ветер %1</translation>
    </message>
    <message>
        <source>WIND_KMH</source>
        <translation>%1 км/ч</translation>
    </message>
    <message>
        <source>WIND_MPH</source>
        <translation>%1 миль/ч</translation>
    </message>
    <message>
        <source>WIND_MS</source>
        <translation>%1 м/с</translation>
    </message>
    <message>
        <source>HUMIDITY</source>
        <translation>Влажность %1 %</translation>
    </message>
    <message>
        <source>WIND_FROM_N</source>
        <translation>С</translation>
    </message>
    <message>
        <source>WIND_FROM_NE</source>
        <translation>СВ</translation>
    </message>
    <message>
        <source>WIND_FROM_E</source>
        <translation>В</translation>
    </message>
    <message>
        <source>WIND_FROM_SE</source>
        <translation>ЮВ</translation>
    </message>
    <message>
        <source>WIND_FROM_S</source>
        <translation>Ю</translation>
    </message>
    <message>
        <source>WIND_FROM_SW</source>
        <translation>ЮЗ</translation>
    </message>
    <message>
        <source>WIND_FROM_W</source>
        <translation>З</translation>
    </message>
    <message>
        <source>WIND_FROM_NW</source>
        <translation>СЗ</translation>
    </message>
    <message>
        <source>WEEK_TODAY</source>
        <translation>Сегодня</translation>
    </message>
    <message>
        <source>PRECIPITATION_MM</source>
        <translation>%1 мм</translation>
    </message>
    <message>
        <source>SERVICE_UNREACHABLE</source>
        <translation>Сервис погоды недоступен (с %1)</translation>
    </message>
    <message>
        <source>ABOUT_MENU</source>
        <translation>О программе Nimbara</translation>
    </message>
    <message>
        <source>FEEDBACK_MENU</source>
        <translation>Отправить отзыв…</translation>
    </message>
    <message>
        <source>QUIT_MENU</source>
        <translation>Выйти из Nimbara</translation>
    </message>
    <message>
        <source>START_AT_LOGIN</source>
        <translation>Запускать при входе</translation>
    </message>
    <message>
        <source>FEEDBACK_WINDOW_TITLE</source>
        <translation>Отзыв</translation>
    </message>
    <message>
        <source>FEEDBACK_TYPE_BUG</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <source>FEEDBACK_TYPE_IDEA</source>
        <translation>Идея</translation>
    </message>
    <message>
        <source>FEEDBACK_TYPE_QUESTION</source>
        <translation>Вопрос</translation>
    </message>
    <message>
        <source>FEEDBACK_TYPE_OTHER</source>
        <translation>Другое</translation>
    </message>
    <message>
        <source>FEEDBACK_NAME</source>
        <translation>Имя</translation>
    </message>
    <message>
        <source>FEEDBACK_EMAIL</source>
        <translation>Эл. почта</translation>
    </message>
    <message>
        <source>FEEDBACK_MESSAGE</source>
        <translation>Сообщение</translation>
    </message>
    <message>
        <source>FEEDBACK_SEND</source>
        <translation>Отправить</translation>
    </message>
    <message>
        <source>FEEDBACK_NOT_SENT</source>
        <translation>Не удалось отправить сообщение. Попробуйте ещё раз.</translation>
    </message>
    <message>
        <source>FEEDBACK_BLANK</source>
        <translation>Имя или сообщение из одних пробелов отправить нельзя.</translation>
    </message>
    <message>
        <source>FEEDBACK_SENT</source>
        <translation>Спасибо! Ваше сообщение отправлено.</translation>
    </message>
    <message>
        <source>FEEDBACK_EMAIL_INVALID</source>
        <translation>Для отправки нужен полный адрес электронной почты, например name@example.org.</translation>
    </message>
    <message>
        <source>ABOUT_WINDOW_TITLE</source>
        <translation>О программе Nimbara</translation>
    </message>
    <message>
        <source>ABOUT_WEBSITE_BUTTON</source>
        <translation>Сайт Nimbara</translation>
    </message>
    <message>
        <source>ABOUT_FORECAST_BUTTON</source>
        <translation>Данные о погоде: Open-Meteo</translation>
    </message>
    <message>
        <source>ABOUT_ATTRIBUTION</source>
        <translation>Данные о погоде: Open-Meteo.com (CC BY 4.0) и MET Norway (CC BY 4.0). Названия мест: GeoNames (CC BY 4.0). Геолокация по IP: DB-IP (CC BY 4.0). Качество воздуха: Copernicus Atmosphere Monitoring Service (CAMS) через Open-Meteo.</translation>
    </message>
    <message>
        <source>Nimbara version %@ build %@</source>
        <translation>Nimbara, версия %@, сборка %@</translation>
    </message>
    <message>
        <source>LOCATION_MENU</source>
        <translation>Местоположение</translation>
    </message>
    <message>
        <source>LOCATION_AUTOMATIC_MENU</source>
        <translation>Автоматически (служба геолокации)</translation>
    </message>
    <message>
        <source>LOCATION_APPROXIMATE_MENU</source>
        <translation>Приблизительно (по сетевому адресу)</translation>
    </message>
    <message>
        <source>LOCATION_APPROXIMATE_UNKNOWN_MENU</source>
        <translation>Приблизительно (служба не может определить)</translation>
    </message>
    <message>
        <source>LOCATION_CUSTOM_MENU</source>
        <translation>Своя настройка</translation>
    </message>
    <message>
        <source>LOCATION_CHOOSE_MENU</source>
        <translation>Выбрать место…</translation>
    </message>
    <message>
        <source>CHOOSE_PLACE_TITLE</source>
        <translation>Выбор места</translation>
    </message>
    <message>
        <source>CHOOSE_PLACE_PLACEHOLDER</source>
        <translation>Название города</translation>
    </message>
    <message>
        <source>CHOOSE_PLACE_NONE</source>
        <translation>Мест с таким названием нет.</translation>
    </message>
    <message>
        <source>CHOOSE_PLACE_FAILED</source>
        <translation>Метеослужба недоступна. Попробуйте ещё раз чуть позже.</translation>
    </message>
    <message>
        <source>LOCATION_UNKNOWN_TITLE</source>
        <translation>МЕСТОПОЛОЖЕНИЕ НЕИЗВЕСТНО</translation>
    </message>
    <message>
        <source>LOCATION_UNKNOWN_SUBTITLE</source>
        <translation>ВЫБЕРИТЕ МЕСТО В МЕНЮ</translation>
    </message>
    <message>
        <source>WIDGET_ACCESSIBLE_NAME</source>
        <translation>Погода Nimbara</translation>
    </message>
    <message>
        <source>UPDATING_ACCESSIBLE_NAME</source>
        <translation>Обновление погоды</translation>
    </message>
    <message>
        <source>UNLOCK_ACCESSIBLE_NAME</source>
        <translation>Разблокировать виджет</translation>
    </message>
    <message>
        <source>LOCK_ACCESSIBLE_NAME</source>
        <translation>Заблокировать виджет</translation>
    </message>
    <message>
        <source>CHART_ACCESSIBLE_NAME</source>
        <translation>Прогноз на ближайшие 24 часа</translation>
    </message>
    <message>
        <source>CHART_DESCRIPTION_RANGE</source>
        <translation>С %1 до %2: минимум %3 в %4, максимум %5 в %6.</translation>
    </message>
    <message>
        <source>CHART_DESCRIPTION_DRY</source>
        <translation>Осадков не ожидается.</translation>
    </message>
    <message>
        <source>CHART_DESCRIPTION_RAIN</source>
        <translation>Осадки с %1, всего %2 мм.</translation>
    </message>
    <message>
        <source>CHART_DESCRIPTION_CHANCE</source>
        <translation>Вероятность осадков до %1%.</translation>
    </message>
    <message>
        <source>LINES_ACCESSIBLE_NAME</source>
        <translation>Время, погода и место</translation>
    </message>
    <message>
        <source>CHOOSE_PLACE_CLEAR</source>
        <translation>Очистить</translation>
    </message>
    <message>
        <source>WARNINGS_ACCESSIBLE_NAME</source>
        <translation>Погодные предупреждения</translation>
    </message>
    <message>
        <source>WARNING_SEVERITY_EXTREME</source>
        <translation>Чрезвычайное предупреждение</translation>
    </message>
    <message>
        <source>WARNING_SEVERITY_SEVERE</source>
        <translation>Серьёзное предупреждение</translation>
    </message>
    <message>
        <source>WARNING_SEVERITY_MODERATE</source>
        <translation>Умеренное предупреждение</translation>
    </message>
    <message>
        <source>WARNING_SEVERITY_MINOR</source>
        <translation>Незначительное предупреждение</translation>
    </message>
    <message>
        <source>WARNING_SEVERITY_UNKNOWN</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <source>WARNING_ISSUER</source>
        <translation>Выпущено: %1</translation>
    </message>
    <message>
        <source>WARNING_FROM_UNTIL</source>
        <translation>С %1 до %2</translation>
    </message>
    <message>
        <source>WARNING_UNTIL</source>
        <translation>До %1</translation>
    </message>
    <message>
        <source>WARNING_FROM</source>
        <translation>С %1 до отмены</translation>
    </message>
    <message>
        <source>WARNING_SOURCE_LINK</source>
        <translation>Полный текст у источника</translation>
    </message>
    <message>
        <source>WARNING_CREDIT</source>
        <translation>Источник: %1</translation>
    </message>
    <message>
        <source>WARNING_NOTIFICATIONS_MENU</source>
        <translation>Уведомления о предупреждениях</translation>
    </message>
    <message>
        <source>WARNING_NOTIFY_SEVERE</source>
        <translation>Серьёзные и выше</translation>
    </message>
    <message>
        <source>WARNING_NOTIFY_MODERATE</source>
        <translation>Умеренные и выше</translation>
    </message>
    <message>
        <source>WARNING_NOTIFY_NEVER</source>
        <translation>Никогда</translation>
    </message>
    <message>
        <source>WARNING_NOTIFICATION_TITLE</source>
        <translation>Погодное предупреждение: %1</translation>
    </message>
    <message>
        <source>NEXT_HOUR_NONE</source>
        <translation>В ближайший час осадков не ожидается</translation>
    </message>
    <message>
        <source>NEXT_HOUR_STARTING</source>
        <translation>%1 — примерно через %2 мин</translation>
    </message>
    <message>
        <source>NEXT_HOUR_STARTING_WITHIN</source>
        <translation>%1 — в течение часа</translation>
    </message>
    <message>
        <source>NEXT_HOUR_STOPPING</source>
        <translation>%1, закончится примерно через %2 мин</translation>
    </message>
    <message>
        <source>NEXT_HOUR_STOPPING_WITHIN</source>
        <translation>%1, закончится в течение часа</translation>
    </message>
    <message>
        <source>NEXT_HOUR_SHOWER</source>
        <translation>%1 примерно через %2 мин, около %3 мин</translation>
    </message>
    <message>
        <source>NEXT_HOUR_CONTINUING</source>
        <translation>%1 весь ближайший час</translation>
    </message>
    <message>
        <source>NEXT_HOUR_LIGHT_RAIN</source>
        <translation>Небольшой дождь</translation>
    </message>
    <message>
        <source>NEXT_HOUR_RAIN</source>
        <translation>Дождь</translation>
    </message>
    <message>
        <source>NEXT_HOUR_HEAVY_RAIN</source>
        <translation>Сильный дождь</translation>
    </message>
    <message>
        <source>NEXT_HOUR_LIGHT_SNOW</source>
        <translation>Небольшой снег</translation>
    </message>
    <message>
        <source>NEXT_HOUR_SNOW</source>
        <translation>Снег</translation>
    </message>
    <message>
        <source>NEXT_HOUR_HEAVY_SNOW</source>
        <translation>Сильный снег</translation>
    </message>
    <message>
        <source>NEXT_HOUR_LIGHT_PRECIPITATION</source>
        <translation>Небольшие осадки</translation>
    </message>
    <message>
        <source>NEXT_HOUR_PRECIPITATION</source>
        <translation>Осадки</translation>
    </message>
    <message>
        <source>NEXT_HOUR_HEAVY_PRECIPITATION</source>
        <translation>Сильные осадки</translation>
    </message>
    <message>
        <source>NEXT_HOUR_BASIS</source>
        <translation>Ближайший час · %1</translation>
    </message>
    <message>
        <source>NEXT_HOUR_BASIS_RADAR</source>
        <translation>радар, MET Norway</translation>
    </message>
    <message>
        <source>NEXT_HOUR_BASIS_MODEL</source>
        <translation>прогностическая модель</translation>
    </message>
    <message>
        <source>NEXT_HOUR_BASIS_HOURLY</source>
        <translation>почасовой прогноз</translation>
    </message>
    <message>
        <source>NEXT_HOUR_NOW</source>
        <translation>сейчас</translation>
    </message>
    <message>
        <source>MINUTES</source>
        <translation>%1 мин</translation>
    </message>
    <message>
        <source>AIR_QUALITY</source>
        <translation>Качество воздуха: %1, %2</translation>
    </message>
    <message>
        <source>AIR_QUALITY_POLLUTANT</source>
        <translation>%1 (в основном %2)</translation>
    </message>
    <message>
        <source>AIR_EAQI</source>
        <translation>европейский индекс %1</translation>
    </message>
    <message>
        <source>AIR_USAQI</source>
        <translation>AQI США %1</translation>
    </message>
    <message>
        <source>AIR_BAND_GOOD</source>
        <translation>хорошее</translation>
    </message>
    <message>
        <source>AIR_BAND_FAIR</source>
        <translation>удовлетворительное</translation>
    </message>
    <message>
        <source>AIR_BAND_MODERATE</source>
        <translation>умеренное</translation>
    </message>
    <message>
        <source>AIR_BAND_POOR</source>
        <translation>плохое</translation>
    </message>
    <message>
        <source>AIR_BAND_VERY_POOR</source>
        <translation>очень плохое</translation>
    </message>
    <message>
        <source>AIR_BAND_EXTREMELY_POOR</source>
        <translation>крайне плохое</translation>
    </message>
    <message>
        <source>AIR_BAND_UNHEALTHY_FOR_SENSITIVE_GROUPS</source>
        <translation>вредно для чувствительных групп</translation>
    </message>
    <message>
        <source>AIR_BAND_UNHEALTHY</source>
        <translation>вредно для здоровья</translation>
    </message>
    <message>
        <source>AIR_BAND_VERY_UNHEALTHY</source>
        <translation>очень вредно</translation>
    </message>
    <message>
        <source>AIR_BAND_HAZARDOUS</source>
        <translation>опасно</translation>
    </message>
    <message>
        <source>AIR_CREDIT</source>
        <translation>CAMS через Open-Meteo</translation>
    </message>
    <message>
        <source>UV_NOW_MAX</source>
        <translation>УФ %1 (%2), сегодня до %3</translation>
    </message>
    <message>
        <source>UV_NOW</source>
        <translation>УФ %1 (%2)</translation>
    </message>
    <message>
        <source>UV_MAX</source>
        <translation>УФ сегодня до %1 (%2)</translation>
    </message>
    <message>
        <source>UV_LOW</source>
        <translation>низкий</translation>
    </message>
    <message>
        <source>UV_MODERATE</source>
        <translation>умеренный</translation>
    </message>
    <message>
        <source>UV_HIGH</source>
        <translation>высокий</translation>
    </message>
    <message>
        <source>UV_VERY_HIGH</source>
        <translation>очень высокий</translation>
    </message>
    <message>
        <source>UV_EXTREME</source>
        <translation>экстремальный</translation>
    </message>
    <message>
        <source>PRESSURE</source>
        <translation>Давление %1</translation>
    </message>
    <message>
        <source>PRESSURE_TREND</source>
        <translation>Давление %1, %2</translation>
    </message>
    <message>
        <source>PRESSURE_RISING</source>
        <translation>растёт</translation>
    </message>
    <message>
        <source>PRESSURE_FALLING</source>
        <translation>падает</translation>
    </message>
    <message>
        <source>PRESSURE_STEADY</source>
        <translation>без изменений</translation>
    </message>
    <message>
        <source>PRESSURE_HPA</source>
        <translation>%1 гПа</translation>
    </message>
    <message>
        <source>PRESSURE_INHG</source>
        <translation>%1 дюйма рт. ст.</translation>
    </message>
    <message>
        <source>PRESSURE_MMHG</source>
        <translation>%1 мм рт. ст.</translation>
    </message>
    <message>
        <source>VISIBILITY</source>
        <translation>Видимость %1</translation>
    </message>
    <message>
        <source>VISIBILITY_KM</source>
        <translation>%1 км</translation>
    </message>
    <message>
        <source>VISIBILITY_M</source>
        <translation>%1 м</translation>
    </message>
    <message>
        <source>VISIBILITY_MI</source>
        <translation>%1 мил.</translation>
    </message>
    <message>
        <source>DEW_POINT</source>
        <translation>Точка росы %1</translation>
    </message>
    <message>
        <source>MOON_LIT</source>
        <translation>%1, освещено %2 %</translation>
    </message>
    <message>
        <source>MOON_NEW</source>
        <translation>Новолуние</translation>
    </message>
    <message>
        <source>MOON_WAXING_CRESCENT</source>
        <translation>Растущий серп</translation>
    </message>
    <message>
        <source>MOON_FIRST_QUARTER</source>
        <translation>Первая четверть</translation>
    </message>
    <message>
        <source>MOON_WAXING_GIBBOUS</source>
        <translation>Растущая луна</translation>
    </message>
    <message>
        <source>MOON_FULL</source>
        <translation>Полнолуние</translation>
    </message>
    <message>
        <source>MOON_WANING_GIBBOUS</source>
        <translation>Убывающая луна</translation>
    </message>
    <message>
        <source>MOON_LAST_QUARTER</source>
        <translation>Последняя четверть</translation>
    </message>
    <message>
        <source>MOON_WANING_CRESCENT</source>
        <translation>Убывающий серп</translation>
    </message>
    <message>
        <source>MOONRISE</source>
        <translation>Восход луны %1</translation>
    </message>
    <message>
        <source>MOONSET</source>
        <translation>Заход луны %1</translation>
    </message>
    <message>
        <source>MOON_UP_ALL_DAY</source>
        <translation>Луна не заходит весь день</translation>
    </message>
    <message>
        <source>MOON_DOWN_ALL_DAY</source>
        <translation>Луна не восходит весь день</translation>
    </message>
</context>
</TS>
