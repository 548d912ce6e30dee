// Times reading a plain-text log into the results window's table: the parse, the model
// (relative paths, kinds of every file) and one text filter over all rows.
// Usage: results_load LOG
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "app/ResultsModel.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: results_load LOG\n");
        return 2;
    }
    QElapsedTimer clock;
    clock.start();
    auto results = vellicor::ScanResults::readLog(argv[1]);
    if (!results) {
        std::fprintf(stderr, "results_load: %s is no log\n", argv[1]);
        return 1;
    }
    const qint64 parsed = clock.elapsed();
    const auto findings = results->findingCount();
    const auto files = results->files().size();
    vellicor::app::ResultsModel model;
    model.setResults(std::move(*results));
    const qint64 modelled = clock.elapsed();
    vellicor::app::ResultsFilter filter;
    filter.setSourceModel(&model);
    filter.setText(QStringLiteral("no such text"));
    const int shown = filter.rowCount();  // the proxy filters when first asked
    const qint64 filtered = clock.elapsed();
    std::printf(
        "%llu findings in %zu files: parsed %lld ms, table %lld ms, filtered %lld ms "
        "(%d shown)\n",
        static_cast<unsigned long long>(findings), files, parsed, modelled, filtered, shown);
    return 0;
}
