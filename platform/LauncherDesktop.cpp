// GLib first: its headers name struct members "signals", which Qt's headers turn into a macro.
#ifndef _WIN32
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#endif

#include "platform/LauncherDesktop.h"

#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <tuple>

namespace LauncherDesktop {

#ifdef _WIN32

QString find(const Job &) { return QString(); }
bool launch(const QString &) { return false; }

#else

namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfo = std::unique_ptr<GAppInfo, GObjectUnref>;

QString idOf(GAppInfo *info)
{
    const char *id = g_app_info_get_id(info);
    return id ? QString::fromUtf8(id) : QString();
}

QStringList categoriesOf(GAppInfo *info)
{
    if (!G_IS_DESKTOP_APP_INFO(info))
        return {};
    const char *list = g_desktop_app_info_get_categories(G_DESKTOP_APP_INFO(info));
    return QString::fromUtf8(list ? list : "").split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The index of the first category set the entry holds whole; -1 when it does not fit at all.
// Tools are started from a desktop, so entries meant for a terminal or hidden from menus are out.
int fit(GAppInfo *info, const Job &job)
{
    if (!G_IS_DESKTOP_APP_INFO(info) || !g_app_info_should_show(info)
        || g_desktop_app_info_get_boolean(G_DESKTOP_APP_INFO(info), "Terminal"))
        return -1;
    const QStringList held = categoriesOf(info);
    for (const QString &category : job.excluded)
        if (held.contains(category))
            return -1;
    for (int set = 0; set < job.categories.size(); ++set) {
        const QStringList &wanted = job.categories[set];
        if (std::all_of(wanted.begin(), wanted.end(), [&](const QString &c) { return held.contains(c); }))
            return set;
    }
    return -1;
}

// Where the entry's program stands in the preferred names; after all of them when absent.
int preference(GAppInfo *info, const Job &job)
{
    const char *executable = g_app_info_get_executable(info);
    const qsizetype at = job.preferred.indexOf(QFileInfo(QString::fromUtf8(executable ? executable : "")).fileName());
    return at < 0 ? int(job.preferred.size()) : int(at);
}

} // namespace

QString find(const Job &job)
{
    if (job.categories.isEmpty())
        return QString();
    // A default application may do another job (an image viewer is the usual default for
    // pictures), so it too has to fit.
    for (const QString &type : job.contentTypes) {
        const AppInfo info(g_app_info_get_default_for_type(type.toUtf8().constData(), FALSE));
        if (info && fit(info.get(), job) >= 0)
            return idOf(info.get());
    }

    struct Ranked {
        int set;
        int preference;
        QString id;
        bool operator<(const Ranked &other) const
        {
            return std::tie(set, preference, id) < std::tie(other.set, other.preference, other.id);
        }
    };
    QList<Ranked> fitting;
    GList *all = g_app_info_get_all();
    for (GList *item = all; item; item = item->next) {
        auto *info = static_cast<GAppInfo *>(item->data);
        const int set = fit(info, job);
        if (set >= 0)
            fitting.append(Ranked{set, preference(info, job), idOf(info)});
    }
    g_list_free_full(all, g_object_unref);
    if (fitting.isEmpty())
        return QString();
    return std::min_element(fitting.begin(), fitting.end())->id;
}

bool launch(const QString &entryId)
{
    const AppInfo info(G_APP_INFO(g_desktop_app_info_new(entryId.toUtf8().constData())));
    if (!info)
        return false;
    GAppLaunchContext *context = g_app_launch_context_new();
    GError *error = nullptr;
    const bool started = g_app_info_launch(info.get(), nullptr, context, &error);
    g_clear_error(&error);
    g_object_unref(context);
    return started;
}

#endif

} // namespace LauncherDesktop
