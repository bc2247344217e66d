#include "qel_core/services/image_info.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "qel_core/access/denied_message.h"
#include "qel_core/messages/density_variants.h"
#include "qel_core/services/calls.h"
#include "qel_core/state/pending_answers.h"
#include "qel_core/system/service_error.h"

namespace qel_core::services {

namespace {

records::CallResult call_result_of(state::ImageInfoAnswer answer) {
  if (!answer) {
    return std::unexpected(
        records::CallError{records::kCallFailed, std::move(answer.error().message), std::move(answer.error().props)});
  }
  qel_util::json::JsonObject size;
  size.emplace("width", (*answer)[0]);
  size.emplace("height", (*answer)[1]);
  return records::AnswerValue{qel_util::json::JsonValue(std::move(size))};
}

}  // namespace

void await_image_info(state::CoreState& core, std::uint32_t id) {
  state::CoreState* at = &core;
  core.pending_answers.image_info.insert_or_assign(id, [at, id](state::ImageInfoAnswer answer) {
    answer_script_call(*at, id, call_result_of(std::move(answer)));
  });
}

system::ServiceError image_source_refusal(std::string message, std::string_view source) {
  return system::ServiceError{std::move(message),
                              system::ErrorKind::Error,
                              {{"code", std::string(system::kAccessDeniedCode)},
                               {"permission", std::string(access::media_source_permission(source, std::nullopt))},
                               {"resource", std::string(source)}}};
}

void refuse_image_info(state::CoreState& core, std::uint32_t id, std::string message, std::string_view source) {
  system::ServiceError refusal = image_source_refusal(std::move(message), source);
  answer_script_call(core, id,
                     std::unexpected(records::CallError{records::kCallFailed, std::move(refusal.message),
                                                        std::move(refusal.props)}));
}

bool take_image_info_answer(state::CoreState& core, const records::ElementEvent& event) {
  if (event.kind != records::EventKind::ImageInfo || event.target != records::kRootNode) return false;
  const auto* fields = std::get_if<records::FieldList>(&event.payload);
  const double* id = fields ? fields->find<double>("id") : nullptr;
  if (id == nullptr || !(*id >= 0 && *id <= std::numeric_limits<std::uint32_t>::max())) return false;
  state::ImageInfoAnswer answer(std::unexpect, system::ServiceError{std::string(kNoImageSize)});
  if (const std::string* error = fields->find<std::string>("error")) {
    // The platform's `code` (ENOENT: a missing asset) tells the script
    // that failure from a decode failure.
    system::ServiceError failure{*error};
    if (const std::string* code = fields->find<std::string>("code")) failure.props.emplace_back("code", *code);
    answer = state::ImageInfoAnswer(std::unexpect, std::move(failure));
  } else if (const double* w = fields->find<double>("width"), *h = fields->find<double>("height"); w && h) {
    answer = std::array<std::int32_t, 2>{messages::whole_pixels(*w), messages::whole_pixels(*h)};
  }
  state::answer_image_info(core, static_cast<std::uint32_t>(*id), std::move(answer));
  return true;
}

}  // namespace qel_core::services
