// Which window titles mark a browser's private window, in the languages these browsers ship.
// Every form below is copied from the browser's own localisation files, named beside it.
#include <algorithm>
#include <array>
#include <string_view>

#include "tracking/window_privacy.h"

namespace {

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Firefox titles a private window "{page} — {brand} {label}" (or "{brand} {label}" before a page
// has a title), where the brand is "Mozilla Firefox", "Firefox Developer Edition", "Firefox
// Nightly" and so on; some languages put the label before the brand instead. The labels come from
// browser/browser/browser.ftl of mozilla-l10n/firefox-l10n (the key
// browser-main-private-window-title and, in older files, browser-main-window-window-titles
// .data-title-private or browser-main-window-title [private]); older releases wrote the label in
// brackets, and both forms are in use.
struct FirefoxLabel {
    std::string_view before_brand;  // text between the page part and the brand
    std::string_view after_brand;   // text after the brand, at the title's end
};
constexpr std::array<FirefoxLabel, 16> firefox_private_labels{{
    {"", " Private Browsing"},          // en-US
    {"", " (Private Browsing)"},        // en-US, older releases
    {"", " Privater Modus"},            // de
    {"", " (Privater Modus)"},          // de, older releases
    {"Navigation privée de ", ""},      // fr
    {"", " Navegación privada"},        // es-ES, es-MX, es-AR
    {"", " (Navegación privada)"},      // es-ES, older releases
    {"", " Navigazione anonima"},       // it
    {"", " Navegação privativa"},       // pt-BR
    {"", " (Navegação privativa)"},     // pt-BR, older releases
    {"", " — tryb prywatny"},           // pl
    {"", " (tryb prywatny)"},           // pl, older releases
    {"Приватный просмотр ", ""},        // ru
    {"", " (Приватный режим)"},         // ru, older releases
    {"", " プライベートブラウジング"},  // ja
    {"", " 隐私浏览"},                  // zh-CN
}};

bool is_firefox_private_title(std::string_view title) {
    return std::any_of(
        firefox_private_labels.begin(), firefox_private_labels.end(), [&](const FirefoxLabel& l) {
            if (!ends_with(title, l.after_brand))
                return false;
            const std::string_view rest = title.substr(0, title.size() - l.after_brand.size());
            if (l.before_brand.empty())
                return contains(rest, "Firefox");
            // The label stands before the brand: what follows the label is the brand alone.
            const std::size_t label = rest.rfind(l.before_brand);
            if (label == std::string_view::npos)
                return false;
            const std::string_view brand = rest.substr(label + l.before_brand.size());
            return contains(brand, "Firefox") && !contains(brand, " \u2014 ");
        });
}

// Chrome and Chromium end the title of an incognito window with the marker of
// IDS_ACCESSIBLE_INCOGNITO_WINDOW_TITLE_FORMAT ("$1 (Incognito)", chrome/app/
// generated_resources.grd) after "{page} - {brand}"; its translations are message
// 6751344591405861699 of chrome/app/resources/generated_resources_<lang>.xtb in
// chromium/chromium. Japanese and Chinese write full-width brackets with no space before them.
constexpr std::array<std::string_view, 9> chromium_incognito_markers{
    " (Incognito)",             // en, and pl (its translation keeps the English word)
    " (anonym)",                // de
    " (Navigation privée)",     // fr
    " (incógnito)",             // es
    " (In incognito)",          // it
    " (Modo anônimo)",          // pt-BR
    " (инкогнито)",             // ru
    "（シークレット モード）",  // ja
    "（无痕）",                 // zh-CN
};
constexpr std::array<std::string_view, 2> chromium_brands{" - Google Chrome", " - Chromium"};

bool is_chromium_incognito_title(std::string_view title) {
    return std::any_of(chromium_brands.begin(), chromium_brands.end(), [&](std::string_view brand) {
        return std::any_of(chromium_incognito_markers.begin(), chromium_incognito_markers.end(),
                           [&](std::string_view marker) {
                               const std::string_view rest =
                                   ends_with(title, marker)
                                       ? title.substr(0, title.size() - marker.size())
                                       : std::string_view{};
                               return ends_with(rest, brand);
                           });
    });
}

// Edge: "[InPrivate]" before the brand up to 2023, "(InPrivate)" after it since; Microsoft keeps
// "InPrivate" untranslated as the feature's name. The brand carries U+200B after "Microsoft" in
// current versions. Brave says "Private" where Chromium says "Incognito" (its own
// app/brave_strings.grd override of the marker); older versions on Linux show only the private
// new-tab page's name.
constexpr std::array<std::string_view, 4> other_private_endings{
    " - Brave (Private)",
    " - Microsoft Edge (InPrivate)",
    " - Microsoft\u200b Edge (InPrivate)",
    "New Private Tab - Brave",
};

}  // namespace

bool is_private_browsing_title(std::string_view title) {
    if (is_firefox_private_title(title) || is_chromium_incognito_title(title))
        return true;
    if (contains(title, "[InPrivate]") &&
        (contains(title, "Microsoft Edge") || contains(title, "Microsoft\u200b Edge")))
        return true;
    return std::any_of(other_private_endings.begin(), other_private_endings.end(),
                       [&](std::string_view end) { return ends_with(title, end); });
}
