// load_map: the map text of "mapdata" becomes the client's map state.
//
// The loader clears everything of the former map, then reads the text line by line. The pure
// reader (map_text) finds the record of each line and converts its fields; the map reader
// (map_reader) applies each record to the map state, holding the GIL. A record that fails is
// reported on the standard output with two lines and skipped; the reading goes on.
//
// This file is the driver: it reads the text in two passes that overlap (map_scan reads runs of
// lines on helper threads, without any Python object, while the map reader applies the runs
// already read, in order).
#include <pybind11/pybind11.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/chunk_run.hpp"
#include "core/compiler_hints.hpp"
#include "host/define.hpp"
#include "host/host.hpp"
#include "host/load_steps.hpp"
#include "world/map/map_reader.hpp"
#include "world/map/map_scan.hpp"
#include "world/map/map_text.hpp"
#include "world/map/pyglue.hpp"
#include "world/map/tiles.hpp"

namespace world {

namespace {

using host::gattr;
using map_reader::clear_former_map;
using map_reader::describe;
using map_reader::Reader;
using map_reader::report;

// ---- the two-pass driver ------------------------------------------------------------------

// The first pass of a map text is cut into runs of about this many bytes, read by the
// helpers while the lines of earlier runs are applied; a smaller text is one run, read here.
// A helper that reads a run starts with nothing of it in its caches, and a map is read now and
// then, not in a loop: fewer, longer runs cost less processor time per line (measured with a
// map read after other work, as a player meets it), and a run of a 20,000-line map still
// leaves the main thread little to wait for.
constexpr size_t kRunBytes = 64 * 1024;
constexpr size_t kMostRuns = 4096;
// The helpers that read runs at once. The first pass of a run costs about what the main thread
// then does with it, so one keeps about even with it, and the main thread reads a run itself
// when it finds none started (when the helper falls behind, or the system holds it back). A
// second one shortens the load a little on a quiet machine, and costs more processor time than
// it saves on a busy one (each helper reads its runs into caches that hold none of them); more
// would only wait, and wake, and fetch what they read from one another.
constexpr size_t kHelpers = 1;

// The scan slots kept from map to map (ScanSlots keeps them small). Taken and given back with
// the GIL held; a load that starts while another is under way (from Python code of one of its
// records) uses slots of its own.
class SlotsInUse {
public:
    SlotsInUse() {
        if (kept_in_use_) {
            own_ = std::make_unique<ScanSlots>();
        } else {
            kept_in_use_ = true;
        }
    }
    ~SlotsInUse() {
        if (!own_) kept_in_use_ = false;
    }
    SlotsInUse(const SlotsInUse&) = delete;
    SlotsInUse& operator=(const SlotsInUse&) = delete;
    ScanSlots& slots() { return own_ ? *own_ : kept(); }

private:
    static ScanSlots& kept() {
        static ScanSlots* const slots = new ScanSlots;   // never destroyed, like the helpers
        return *slots;
    }
    static inline bool kept_in_use_ = false;
    std::unique_ptr<ScanSlots> own_;
};

// The first pass: the helpers read run k of the text into slot k % kSlots, at most kSlots runs
// ahead of the reader. The reading may look at the bytes after a line, up to the end of the
// text, which no one changes while this runs.
class FirstPass {
public:
    explicit FirstPass(ScanSlots& slots) : slots_(slots) {}
    ~FirstPass() {
        if (!ended_) end();
    }
    FirstPass(const FirstPass&) = delete;
    FirstPass& operator=(const FirstPass&) = delete;

    void start(std::string_view text) {
        text_ = text;
        run_starts_ = line_runs(text, std::min(kMostRuns, text.size() / kRunBytes + 1));
        helpers_.emplace(run_starts_.size(), scan_job_, ScanSlots::kSlots, kHelpers);
    }
    size_t run_count() const { return run_starts_.size(); }
    // Run k, once read; it stays as it is until run k + 1 is taken.
    const ScannedRun& take(size_t k) {
        helpers_->wait(k);
        const ScannedRun& scanned = slots_.for_run(k);
        // What the reader takes from the run is fetched ahead: the helper that wrote it holds it
        // in its own cache, and read where the reader needs it, each piece would wait for its
        // transfer in turn. The steps now, and the first floors; the reader fetches the others
        // as it goes (Reader::quick_platforms).
        core::fetch_ahead(scanned.steps.data(), scanned.steps.size() * sizeof(ScanStep));
        core::fetch_ahead(scanned.floors.data(),
                          std::min<size_t>(scanned.floors.size(), 32) * sizeof(FloorEntry));
        return scanned;
    }

    // The helpers end (and are waited for), then the slots give back what they need not keep:
    // its bytes are returned.
    size_t end() {
        helpers_.reset();
        ended_ = true;
        return slots_.trim();
    }

private:
    void scan(size_t k) {
        ScannedRun& out = slots_.for_run(k);
        out.clear();
        const size_t end = k + 1 < run_starts_.size() ? run_starts_[k + 1] : text_.size();
        scan_lines(text_, run_starts_[k], end, out);
    }

    ScanSlots& slots_;
    bool ended_ = false;
    std::string_view text_;
    std::vector<size_t> run_starts_;
    const core::ChunkRun::Job scan_job_ = [this](size_t k) { scan(k); };
    // Declared after everything its jobs use, so that it ends (and waits for them) first.
    std::optional<core::ChunkRun> helpers_;
};

// The second pass over one run read by the first: its lines applied in order. A line that
// fails is reported (as line `lines_before` + its place in the run + 1 of the map), and the
// reading goes on.
class RunApply {
public:
    RunApply(Reader& reader, const ScannedRun& scanned, size_t lines_before,
             MapRecord& reread_record)
        : reader_(reader), scanned_(scanned), lines_before_(lines_before),
          reread_record_(reread_record) {}

    void apply_all() {
        const ScanStep* const steps = scanned_.steps.data();
        const size_t step_count = scanned_.steps.size();
        for (size_t j = 0; j < step_count; ++j) {
            if (j + kAhead < step_count) fetch_line_of(steps[j + kAhead]);
            const ScanStep& step = steps[j];
            if (step.floors > 0) {
                apply_floors(step);
            } else {
                apply_line(step);
            }
        }
    }

private:
    // The line of a step that is no stretch is read only when the floors before it are in, too
    // late for the processor to fetch it early: it is fetched this many steps ahead, with its
    // record or its texts.
    static constexpr size_t kAhead = 3;

    QL_ALWAYS_INLINE inline void fetch_line_of(const ScanStep& step) const {
        if (step.floors > 0) return;
        core::fetch_ahead(&scanned_.lines[step.at]);
        if (step.shape == Shape::record) {
            core::fetch_ahead(&scanned_.records[step.then], sizeof(MapRecord));
        } else {
            core::fetch_ahead(scanned_.texts.data() + step.then);
        }
    }

    // A stretch of floors and walls goes in at once; when one of them fails, it is reported and
    // the stretch goes on after it.
    void apply_floors(const ScanStep& step) {
        size_t line = step.line, floor = step.at, left = step.floors;
        while (left > 0) {
            size_t done = 0;
            const auto report_failure = [&](std::string_view what) {
                report_reread(line + done, scanned_.floors[floor + done].line_text(), what);
            };
            const bool ok = guarded(
                [&] { reader_.quick_platforms(scanned_, floor, left, done); }, report_failure);
            const size_t past = ok ? left : done + 1;
            line += past;
            floor += past;
            left -= past;
        }
    }

    void apply_line(const ScanStep& step) {
        const ScannedLine& s = scanned_.lines[step.at];
        const auto report_failure = [&](std::string_view what) {
            if (s.shape == Shape::record) {
                reader_.flush();
                report(lines_before_ + s.number + 1, scanned_.record_of(s), what);
            } else {
                report_reread(s.number, s.line(), what);
            }
        };
        if (s.shape == Shape::record && scanned_.record_of(s).failed()) {
            report_failure(scanned_.record_of(s).error);
            return;
        }
        guarded(
            [&] {
                if (s.shape == Shape::zone) {
                    reader_.quick_zone(s, scanned_);
                    return;
                }
                if (s.shape == Shape::blank_box) {
                    reader_.blank_box(s.blank_box_kind(), scanned_.made(s, 0));
                    return;
                }
                const MapRecord& rec = scanned_.record_of(s);
                if (is_blank_box(rec.kind) && s.made[0] > 0) {
                    reader_.blank_box(rec.kind, scanned_.made(s, 0));
                } else {
                    reader_.apply(rec);
                }
            },
            report_failure);
    }

    // Runs `apply`; when it fails, `report_failure` is given the description, and false is
    // returned. A hand-over, an interrupt or an exit is no failure of the record: it goes on.
    template <class Apply, class ReportFailure>
    bool guarded(Apply&& apply, ReportFailure&& report_failure) {
        try {
            apply();
            return true;
        } catch (py::error_already_set& e) {
            if (host::goes_on_up(e)) throw;
            report_failure(describe(e));
        } catch (const std::exception& e) {
            report_failure(e.what());
        }
        return false;
    }

    // A line read whole by the first pass has no record: it is read once more for the report.
    void report_reread(size_t number, std::string_view line, std::string_view what) {
        reader_.flush();
        read_map_line(line, reread_record_);
        report(lines_before_ + number + 1, reread_record_, what);
    }

    using Shape = ScannedLine::Shape;

    Reader& reader_;
    const ScannedRun& scanned_;
    const size_t lines_before_;
    MapRecord& reread_record_;
};

// After a load that freed this much or more (the index of a large former map, a slot that a
// long line made large), the C library is asked to give its free memory back to the system:
// it otherwise keeps what was freed in the middle of its heap for the process's life.
constexpr size_t kGiveBackFrom = 4 * 1024 * 1024;

void give_back_to_system(size_t freed) {
#if defined(__GLIBC__)
    if (freed >= kGiveBackFrom) malloc_trim(0);
#else
    (void)freed;
#endif
}

void load_map(py::object mdata) {
    // A text of the str type itself gives its UTF-8 bytes without running any Python code, so
    // its first pass starts before the former map is cleared; a value of any other type is
    // made text at its own step, after the clearing.
    std::optional<Utf8> text;
    if (PyUnicode_CheckExact(mdata.ptr())) text.emplace(mdata);
    SlotsInUse slots;
    size_t freed = tile_boxes().index_bytes() + zone_boxes().index_bytes();
    // Let go once the new map is read, unless clear_former_map could let it go at once.
    py::object former_map;
    FirstPass first_pass(slots.slots());
    if (text) first_pass.start(text->view());
    clear_former_map(former_map);
    if (!text) {
        text.emplace(mdata);                                              // 15
        first_pass.start(text->view());
    }
    gattr("maploadtimer").attr("restart")();                              // 16
    const bool ascii = PyUnicode_Check(mdata.ptr()) && PyUnicode_IS_ASCII(mdata.ptr());
    Reader reader(ascii);
    MapRecord reread_record;   // buffers for a failed line read once more
    size_t lines_before = 0;   // the lines of the runs applied so far
    size_t floors_so_far = 0;  // their floors and walls, and those of the run being applied
    const size_t run_count = first_pass.run_count();
    for (size_t k = 0; k < run_count; ++k) {
        const ScannedRun& scanned = first_pass.take(k);
        // Room in the tile index for the run's floors and walls; when it must grow, for as many
        // in every run as in the runs so far (the runs are about equally long).
        floors_so_far += scanned.floors.size();
        tile_boxes().reserve(scanned.floors.size(), floors_so_far * run_count / (k + 1));
        RunApply(reader, scanned, lines_before, reread_record).apply_all();
        lines_before += scanned.line_count;
    }
    reader.flush();
    former_map = py::object();
    tile_boxes().trim();
    freed += first_pass.end();
    give_back_to_system(freed);
    gattr("maploadtimer").attr("pause")();
}

void define_load_map(host::Namespace& ns) {
    host::define(ns, "load_map", &load_map, py::arg("mdata"));
}

}  // namespace

QL_AT_LOAD_STEP(15, 220, &define_load_map);

}  // namespace world
