// Building the start-up context, on its own thread with an 8 MiB stack.
#include "app/config/app_context.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

namespace pellan {

// Gathers the configuration, package facts, page permissions and assets into one AppContext, and
// can do so on a thread with a chosen stack size. build_app_context_on_thread hands a ContextJob
// to run_context_job, which leaves either a context or a failure text in it. The caller reads the
// job only after joining the thread, so it needs no lock.
AppContext build_app_context(PageAssets assets) {
    AppConfig config = app_config();
    PackageInfo package{config.identity.product_name, config.identity.version, config.identity.authors,
                        config.identity.description};
    // Read before the return statement, whose initialisers run left to right and move config away
    // first; package is filled early for the same reason.
    std::span<const IconImage> icon = config.icons.window;
    return AppContext{std::move(config), std::move(package), page_permissions(), assets, icon};
}

AppContext context_thread_main(PageAssets assets) { return build_app_context(assets); }

namespace {

struct ContextJob {
    PageAssets assets;
    std::optional<AppContext> context;
    std::string failure;
};

// An exception that left a thread's start function would end the whole program, so both handlers
// turn it into text for the caller.
void* run_context_job(void* argument) {
    auto* job = static_cast<ContextJob*>(argument);
    try {
        job->context = context_thread_main(job->assets);
    } catch (const std::exception& e) {
        job->failure = e.what();
    } catch (...) {
        job->failure = "the configuration thread ended abnormally";
    }
    return nullptr;
}

}  // namespace

Result<AppContext, std::string> build_app_context_on_thread(PageAssets assets) {
    constexpr std::size_t stack_size = 8 * 1024 * 1024;
    const std::string cannot_start = "unable to create thread with 8MiB stack";
    // The system's reason follows, as "…: Resource temporarily unavailable (os error 11)".
    auto cannot_start_because = [&](int error) {
        return cannot_start + ": " + std::strerror(error) + " (os error " + std::to_string(error) + ")";
    };
    // Lives on this function's stack while the other thread writes to it, so the join must come
    // before any return once the thread runs.
    ContextJob job{assets, std::nullopt, {}};
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0) return fail(cannot_start_because(error));
    pthread_t thread;
    int error = pthread_attr_setstacksize(&attributes, stack_size);
    if (error == 0) error = pthread_create(&thread, &attributes, run_context_job, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) return fail(cannot_start_because(error));
    pthread_join(thread, nullptr);
    if (!job.context) return fail(std::move(job.failure));
    return std::move(*job.context);
}

}  // namespace pellan
