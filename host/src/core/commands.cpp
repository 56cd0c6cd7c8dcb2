// The command table and its dispatcher; file commands run here, desktop services go through `desktop`.
#include "core/commands.hpp"

#include <array>
#include <cmath>
#include <exception>
#include <memory>

#include "core/drop_walk.hpp"
#include "core/files.hpp"
#include "core/names.hpp"
#include "core/page_pictures.hpp"
#include "core/text_form.hpp"
#include "core/urls.hpp"

namespace dovetome {
namespace {

enum class kind { string, number, flag, object_or_null, optional_flag, array, none };

struct argument {
  const char* name;
  kind type;
};

using handler = void (*)(desktop&, const json&, const reply_fn&);

struct command {
  const char* name;
  std::array<argument, 8> args;
  handler run;
};

// Handlers with no value to give answer null on success and pass any failure through unchanged.
result<json> as_json(const result<none>& outcome) {
  if (!outcome.ok()) return failure{outcome.error()};
  return json(nullptr);
}

// Every stamp answer carries these two keys: the modification time in milliseconds and the size.
json stamp_json(const file_stamp& stamp) { return json{{"mtimeMs", stamp.mtime_ms}, {"size", stamp.size}}; }

result<json> as_json(const result<file_stamp>& outcome) {
  if (!outcome.ok()) return failure{outcome.error()};
  return stamp_json(outcome.value());
}

// A stamp, or null for a file that is not there.
result<json> as_json(const result<std::optional<file_stamp>>& outcome) {
  if (!outcome.ok()) return failure{outcome.error()};
  return outcome.value() ? stamp_json(*outcome.value()) : json(nullptr);
}

// A read answers the content alone, or with `stamped` the content with the file's stamp.
result<json> as_json(const result<file_content>& outcome, const json& args) {
  if (!outcome.ok()) return failure{outcome.error()};
  // `stamped` is optional: if present it has been checked as a boolean, and if absent it counts as
  // false.
  if (!args.value("stamped", false)) return json(outcome.value().content);
  json answer = stamp_json(outcome.value().stamp);
  answer["content"] = outcome.value().content;
  return answer;
}

// The file on disk that the page's `path` names (see hand_out_path).
std::string path_of(const json& args) { return disk_path(args["path"].get_ref<const std::string&>()); }

// Writes `contents` as they are, or, with a `form`, in the form the file was read in. Text the form cannot hold is
// answered as { unwritable: { encoding, line, column, character } } and nothing is written.
result<json> save_in_form(const json& args) {
  const auto& contents = args["contents"].get_ref<const std::string&>();
  const auto path = path_of(args);
  const json given = args.value("form", json());
  // Without a form, absent or null alike, the text is saved as given with no encoding step.
  if (given.is_null()) return as_json(save_text_file(path, contents));
  const auto form = read_text_form(given);
  if (!form.ok()) return failure{form.error()};
  // The present file lends its line ends to the lines the text still has; a file that cannot be read lends none.
  const auto previous = form.value().mixed ? read_file(path) : result<file_content>(file_content{});
  // encode_text gets the previous content only for a mixed form; for any other form, or when the
  // read failed, it gets an empty string.
  const auto encoded = encode_text(contents, form.value(), previous.ok() ? previous.value().content : "");
  if (const auto& refused = encoded.refused) {
    return json{{"unwritable",
                 {{"encoding", form.value().encoding},
                  {"line", refused->line},
                  {"column", refused->column},
                  {"character", refused->character}}}};
  }
  // Reached only when every character fitted the form.
  return as_json(save_text_file(path, encoded.bytes));
}

// When the options do not read, the failure is the reply and `show` is never called; otherwise
// `show` owns the reply.
void with_dialog_options(const json& args, const char* name, const reply_fn& reply,
                         const std::function<void(const dialog_options&)>& show) {
  auto options = read_dialog_options(args.value("options", json()), name);
  if (!options.ok()) return reply(failure{options.error()});
  show(options.value());
}

// Paper outside 10 mm .. 10 m is a page fault, not a size to hand to the print system.
bool paper_fits(double width, double height) {
  // Bounds are inclusive and in millimetres: 10 by 10000 passes, 9.9 by 297 does not.
  return width >= 10 && width <= 10000 && height >= 10 && height <= 10000;
}

// Paper checked as paper_fits, or the failure that names the command.
result<none> check_paper(const json& args, const char* name) {
  // check_args has already required both values to be finite numbers, so the comparison never
  // meets NaN.
  if (paper_fits(args["widthMm"].get<double>(), args["heightMm"].get<double>())) return none{};
  return failure{"arguments `widthMm` and `heightMm` of command `" + std::string(name) +
                 "` must be between 10 and 10000"};
}

std::string creator() { return std::string("Dovetome ") + DOVETOME_VERSION; }

// The written path as the page knows it, or null, or the failure.
reply_fn handing_out(const reply_fn& reply) {
  // Failures and null, which means cancelled, go through untouched; only a written path string is
  // rewritten with hand_out_path before the page sees it.
  return [reply](result<json> written) {
    if (!written.ok() || written.value().is_null()) return reply(std::move(written));
    reply(json(hand_out_path(written.value().get<std::string>())));
  };
}

// The page's outline: a list of { level 1..3, title, page >= 1 }.
result<std::vector<pdf_heading>> read_outline(const json& list) {
  std::vector<pdf_heading> headings;
  for (const auto& item : list) {
    const bool fits = item.is_object() && item.value("level", json()).is_number_integer() &&
                      item.value("title", json()).is_string() && item.value("page", json()).is_number_integer();
    // Values are read only when all three fields have the right JSON types; otherwise level and
    // page stay 0 and the range check rejects the item. E.g. { level 4, title "x", page 2 } fails
    // on level, and { level 1, title "x", page 0 } fails on page.
    const int level = fits ? item["level"].get<int>() : 0, page = fits ? item["page"].get<int>() : 0;
    if (!fits || level < 1 || level > 3 || page < 1)
      return failure{"argument `outline` of command `export_pdf` must list { level 1..3, title, page >= 1 }"};
    // Headings keep the given order; an empty list gives no headings.
    headings.push_back({level, item["title"].get<std::string>(), page});
  }
  return headings;
}

// Each handler runs only after check_args has matched its arguments against this row, so the get
// and get_ref calls inside rely on the kinds declared here.
const std::array<command, 14> k_commands{{
    {"save_text_file",
     {{{"path", kind::string}, {"contents", kind::string}, {"form", kind::object_or_null}, {nullptr, kind::none}}},
     [](desktop&, const json& a, const reply_fn& reply) { reply(save_in_form(a)); }},
    {"read_text_file",
     {{{"path", kind::string}, {"stamped", kind::optional_flag}, {nullptr, kind::none}}},
     [](desktop&, const json& a, const reply_fn& reply) { reply(as_json(read_text_file(path_of(a)), a)); }},
    {"read_file_base64",
     {{{"path", kind::string}, {"stamped", kind::optional_flag}, {nullptr, kind::none}}},
     [](desktop&, const json& a, const reply_fn& reply) { reply(as_json(read_file_base64(path_of(a)), a)); }},
    {"stat_file",
     {{{"path", kind::string}, {nullptr, kind::none}, {nullptr, kind::none}}},
     [](desktop&, const json& a, const reply_fn& reply) { reply(as_json(stat_file(path_of(a)))); }},
    {"dialog_save",
     {{{"options", kind::object_or_null}, {nullptr, kind::none}, {nullptr, kind::none}}},
     [](desktop& host, const json& a, const reply_fn& reply) {
       with_dialog_options(a, "dialog_save", reply, [&](const dialog_options& o) { host.save_dialog(o, reply); });
     }},
    {"dialog_open",
     {{{"options", kind::object_or_null}, {nullptr, kind::none}, {nullptr, kind::none}}},
     [](desktop& host, const json& a, const reply_fn& reply) {
       with_dialog_options(a, "dialog_open", reply, [&](const dialog_options& o) { host.open_dialog(o, reply); });
     }},
    {"open_url",
     {{{"url", kind::string}, {nullptr, kind::none}, {nullptr, kind::none}}},
     [](desktop& host, const json& a, const reply_fn& reply) {
       const auto& url = a["url"].get_ref<const std::string&>();
       // A refused URL answers a failure without the desktop being asked at all.
       if (!url_allowed(url)) return reply(failure{"URL not allowed: only http, https, mailto and tel open"});
       reply(as_json(host.open_url(url)));
     }},
    {"system_print",
     {{{"html", kind::string}, {"widthMm", kind::number}, {"heightMm", kind::number}, {"title", kind::string}}},
     [](desktop& host, const json& a, const reply_fn& reply) {
       const auto paper = check_paper(a, "system_print");
       if (!paper.ok()) return reply(failure{paper.error()});
       host.system_print({a["html"].get<std::string>(), a["widthMm"].get<double>(), a["heightMm"].get<double>(),
                          a["title"].get<std::string>()},
                         reply);
     }},
    {"export_pdf",
     {{{"path", kind::string},
       {"html", kind::string},
       {"widthMm", kind::number},
       {"heightMm", kind::number},
       {"title", kind::string},
       {"outline", kind::array}}},
     [](desktop& host, const json& a, const reply_fn& reply) {
       const auto paper = check_paper(a, "export_pdf");
       if (!paper.ok()) return reply(failure{paper.error()});
       // The outline is read only after the paper check, so a bad paper size is the error reported
       // even when the outline is also wrong.
       auto outline = read_outline(a["outline"]);
       if (!outline.ok()) return reply(failure{outline.error()});
       // The details carry the title, the creator string built from the version and the parsed
       // headings; the reply goes through handing_out so the page receives its own form of the
       // path.
       host.export_pdf({path_of(a),
                        a["html"].get<std::string>(),
                        a["widthMm"].get<double>(),
                        a["heightMm"].get<double>(),
                        {a["title"].get<std::string>(), creator(), std::move(outline.value())}},
                       handing_out(reply));
     }},
    {"export_image_pdf",
     {{{"name", kind::string},
       {"html", kind::string},
       {"widthMm", kind::number},
       {"heightMm", kind::number},
       {"scale", kind::number},
       {"title", kind::string},
       {"lossless", kind::flag},
       {"jpegQuality", kind::number}}},
     [](desktop& host, const json& a, const reply_fn& reply) {
       const auto paper = check_paper(a, "export_image_pdf");
       if (!paper.ok()) return reply(failure{paper.error()});
       const double scale = a["scale"].get<double>(), quality = a["jpegQuality"].get<double>();
       // Scale must lie in 1..4 inclusive and quality in (0, 1]: scale 2 with quality 0.85 passes,
       // and quality 0 is refused.
       if (scale < 1 || scale > 4)
         return reply(failure{"argument `scale` of command `export_image_pdf` must be between 1 and 4"});
       if (quality <= 0 || quality > 1)
         return reply(failure{"argument `jpegQuality` of command `export_image_pdf` must be above 0 and at most 1"});
       // Only the base name of `name` is passed on, and the quality fraction goes through
       // jpeg_percent.
       host.export_image_pdf(
           {base_name(a["name"].get<std::string>()), a["html"].get<std::string>(), a["widthMm"].get<double>(),
            a["heightMm"].get<double>(), scale, a["title"].get<std::string>(), creator(), a["lossless"].get<bool>(),
            jpeg_percent(quality)},
           handing_out(reply));
     }},
    {"cancel_pdf_export",
     {{{nullptr, kind::none}}},
     [](desktop& host, const json&, const reply_fn& reply) {
       host.cancel_pdf_export();
       // This call is answered null at once, whether or not an export was running.
       reply(json(nullptr));
     }},
    {"take_drop",
     {{{nullptr, kind::none}, {nullptr, kind::none}, {nullptr, kind::none}}},
     [](desktop& host, const json&, const reply_fn& reply) { reply(to_json(walk_drop(host.dropped_paths()))); }},
    {"take_start_files",
     {{{nullptr, kind::none}, {nullptr, kind::none}, {nullptr, kind::none}}},
     [](desktop& host, const json&, const reply_fn& reply) {
       json paths = json::array();
       // Each path goes out through hand_out_path, as every path the page receives does.
       for (const auto& path : host.start_files()) paths.push_back(hand_out_path(path));
       reply(paths);
     }},
    {"close_window",
     {{{nullptr, kind::none}, {nullptr, kind::none}, {nullptr, kind::none}}},
     [](desktop& host, const json&, const reply_fn& reply) {
       host.close_window();
       reply(json(nullptr));
     }},
}};

// Wording for the type error. object_or_null is worded as an object although null is also
// accepted, and `none` has no wording.
const char* type_name(kind type) {
  switch (type) {
    case kind::string:
      return "a string";
    case kind::number:
      return "a finite number";
    case kind::object_or_null:
      return "an object";
    case kind::flag:
    case kind::optional_flag:
      return "true or false";
    case kind::array:
      return "a list";
    case kind::none:
      break;
  }
  return "";
}

bool matches(const json& value, kind type) {
  switch (type) {
    case kind::string:
      return value.is_string();
    case kind::number:
      // Integers and floats both count; the finiteness test keeps NaN and infinities out of the
      // paper, scale and quality arithmetic.
      return value.is_number() && std::isfinite(value.get<double>());
    case kind::object_or_null:
      return value.is_object() || value.is_null();
    case kind::flag:
    case kind::optional_flag:
      return value.is_boolean();
    case kind::array:
      return value.is_array();
    case kind::none:
      break;
  }
  return false;
}

// Walks the row's arguments in order and stops at the first unnamed slot, so a command with fewer
// than eight checks only those. Extra keys in `args` are ignored. The first problem found is
// reported, e.g. a missing `path` before a wrongly typed `contents`.
result<none> check_args(const command& cmd, const json& args) {
  const std::string where = "` of command `" + std::string(cmd.name) + "`";
  if (!args.is_object()) return failure{"arguments of command `" + std::string(cmd.name) + "` must be an object"};
  for (const auto& arg : cmd.args) {
    if (!arg.name) break;
    const auto it = args.find(arg.name);
    // An absent object_or_null or optional_flag argument passes; the handlers read those with
    // defaults.
    if (it == args.end() && arg.type != kind::object_or_null && arg.type != kind::optional_flag)
      return failure{"missing argument `" + std::string(arg.name) + where};
    if (it != args.end() && !matches(*it, arg.type))
      return failure{"argument `" + std::string(arg.name) + where + " must be " + type_name(arg.type)};
  }
  return none{};
}

}  // namespace

void dispatch(desktop& host, const std::string& name, const json& args, const reply_fn& reply) {
  // Handlers may answer later (dialogs); the flag makes a second answer, e.g. after a throw, impossible.
  auto answered = std::make_shared<bool>(false);
  // Copies of `once` share the flag, so a reply made later from a dialog callback still counts
  // against the same call.
  const reply_fn once = [answered, reply](result<json> outcome) {
    if (*answered) return;
    *answered = true;
    reply(std::move(outcome));
  };
  for (const auto& cmd : k_commands) {
    if (name != cmd.name) continue;
    const auto checked = check_args(cmd, args);
    // A failed check becomes the reply and the handler is never called.
    if (!checked.ok()) return once(failure{checked.error()});
    try {
      cmd.run(host, args, once);
    } catch (const std::exception& e) {
      once(failure{"command `" + name + "` failed: " + e.what()});
    }
    // Each command name appears once in the table, so the search ends at the first match whatever
    // the handler did.
    return;
  }
  // Reached only when no row has this name; names are compared exactly, including case.
  once(failure{"unknown command `" + name + "`"});
}

}  // namespace dovetome
