// The Python front end of the host core: a live block as a Python object. This file converts
// values between Python/numpy and port samples and maps the core's failures to Python
// exceptions; everything else is the core's.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "block_metadata.h"
#include "live_block.h"
#include "simstruct.h"

namespace py = pybind11;

namespace {

using sfb::blockhost::SampleType;
using sfb::runtime::Failure;
using sfb::runtime::LiveBlock;

// Raised for an error status a block left; the message is the block's.
// Created once at import and kept for the life of the process.
PyObject* gBlockError = nullptr;

[[noreturn]] void raise(const Failure& f) {
  if (f.status() == sfb::blockhost::kExitBlockError) {
    PyErr_SetString(gBlockError, f.what());
    throw py::error_already_set();
  }
  throw py::value_error(f.what());
}

template <class F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Failure& e) {
    raise(e);
  }
}

const char* numpyName(int typeId) {
  switch (typeId) {
    case SS_DOUBLE: return "float64";
    case SS_SINGLE: return "float32";
    case SS_INT8: return "int8";
    case SS_UINT8: return "uint8";
    case SS_INT16: return "int16";
    case SS_UINT16: return "uint16";
    case SS_INT32: return "int32";
    case SS_UINT32: return "uint32";
    case SS_BOOLEAN: return "bool";
    default: return "";
  }
}

py::dtype dtypeOf(const SampleType& type) { return py::dtype(numpyName(type.id)); }

std::string portLabel(const std::string& kind, std::size_t k, const std::string& name) {
  return kind + std::to_string(k + 1) + (name.empty() ? "" : " (" + name + ")");
}

// One input column converted to the 8-byte slots the port's samples are copied from, checked
// whole before the block sees any of it.
std::vector<std::uint64_t> columnSamples(const py::array& column, const SampleType& type, const std::string& label) {
  const char kind = column.dtype().kind();
  const auto n = static_cast<std::size_t>(column.size());
  std::vector<std::uint64_t> samples(n, 0);
  py::module_ np = py::module_::import("numpy");
  if (type.id == SS_SINGLE || type.id == SS_DOUBLE) {
    if (!column.dtype().is(dtypeOf(type))) {
      throw py::type_error(label + ": expected " + numpyName(type.id) + " values, got dtype " +
                           py::str(column.dtype()).cast<std::string>() + " (convert with .astype(numpy." +
                           numpyName(type.id) + "))");
    }
    py::array contiguous = np.attr("ascontiguousarray")(column);
    for (std::size_t i = 0; i < n; ++i) {
      std::memcpy(&samples[i], static_cast<const char*>(contiguous.data()) + i * static_cast<std::size_t>(type.size),
                  static_cast<std::size_t>(type.size));
    }
    return samples;
  }
  if (kind != 'i' && kind != 'u' && kind != 'b') {
    throw py::type_error(label + ": expected integer values for a " + type.name + " port, got dtype " +
                         py::str(column.dtype()).cast<std::string>());
  }
  if (n > 0 && kind != 'b') {
    // Compared as Python integers: exact for every integer dtype, uint64 included.
    const py::object low = column.attr("min")().attr("item")();
    const py::object high = column.attr("max")().attr("item")();
    if (low < py::int_(type.min) || high > py::int_(type.max)) {
      throw py::value_error(label + ": expected " + sfb::blockhost::expectation(type) + ", got values in [" +
                            py::str(low).cast<std::string>() + ", " + py::str(high).cast<std::string>() + "]");
    }
  }
  py::array_t<std::int64_t> wide = column.attr("astype")("int64");
  auto view = wide.unchecked<1>();
  for (std::size_t i = 0; i < n; ++i) sfb::blockhost::storeInteger(type, view(static_cast<py::ssize_t>(i)), &samples[i]);
  return samples;
}

// One Python value for one port, checked like a column of one.
std::uint64_t scalarSample(const py::handle& value, const SampleType& type, const std::string& label) {
  if (type.id == SS_SINGLE || type.id == SS_DOUBLE) {
    if (!py::isinstance<py::float_>(value) && !py::isinstance<py::int_>(value) &&
        !py::isinstance(value, py::module_::import("numpy").attr("floating"))) {
      throw py::type_error(label + ": expected a real number, got " + py::str(py::type::of(value)).cast<std::string>());
    }
    const double real = value.cast<double>();
    std::uint64_t slot = 0;
    if (type.id == SS_SINGLE) {
      const auto single = static_cast<float>(real);  // rounded once to single
      std::memcpy(&slot, &single, sizeof single);
    } else {
      std::memcpy(&slot, &real, sizeof real);
    }
    return slot;
  }
  py::module_ np = py::module_::import("numpy");
  if (py::isinstance<py::float_>(value) || py::isinstance(value, np.attr("floating"))) {
    throw py::type_error(label + ": expected an integer for a " + std::string(type.name) + " port, got a real number");
  }
  py::array column = np.attr("asarray")(py::make_tuple(value));
  return columnSamples(column, type, label).at(0);
}

py::object sampleToPython(const SampleType& type, const void* sample) {
  switch (type.id) {
    case SS_SINGLE: {
      float v;
      std::memcpy(&v, sample, sizeof v);
      return py::float_(static_cast<double>(v));
    }
    case SS_DOUBLE: {
      double v;
      std::memcpy(&v, sample, sizeof v);
      return py::float_(v);
    }
    case SS_BOOLEAN: return py::bool_(sfb::blockhost::loadInteger(type, sample) != 0);
    default: return py::int_(sfb::blockhost::loadInteger(type, sample));
  }
}

class PyBlock {
 public:
  PyBlock(const std::string& module, const std::vector<double>& parameters, const std::string& folder)
      : block_(guarded([&] { return LiveBlock::open(module, parameters, folder); })) {}

  LiveBlock& live() {
    if (!block_->running()) throw py::value_error(block_->name() + ": the block is closed");
    return *block_;
  }

  py::tuple step(const py::sequence& row) {
    LiveBlock& b = live();
    const auto& ports = b.inputs();
    if (static_cast<std::size_t>(py::len(row)) != ports.size()) {
      throw py::value_error(b.name() + ": expected " + std::to_string(ports.size()) + " input values, got " +
                            std::to_string(py::len(row)));
    }
    std::vector<std::uint64_t> staged;
    for (std::size_t k = 0; k < ports.size(); ++k) {
      staged.push_back(scalarSample(row[k], *ports[k].type, portLabel("in", k, ports[k].name)));
    }
    for (std::size_t k = 0; k < ports.size(); ++k) std::memcpy(b.inputSample(k), &staged[k], static_cast<std::size_t>(ports[k].type->size));
    guarded([&] { b.step(); });
    py::tuple out(b.outputs().size());
    for (std::size_t k = 0; k < b.outputs().size(); ++k) out[k] = sampleToPython(*b.outputs()[k].type, b.outputSample(k));
    return out;
  }

  // The inputs, one array per port, each of `steps` samples; returns one array per output and,
  // when asked, one per state leaf.
  py::tuple run(const std::vector<py::array>& columns, bool logState) {
    LiveBlock& b = live();
    const auto& ports = b.inputs();
    if (columns.size() != ports.size()) {
      throw py::value_error(b.name() + ": expected " + std::to_string(ports.size()) + " input columns, got " +
                            std::to_string(columns.size()));
    }
    std::vector<std::vector<std::uint64_t>> staged;
    std::size_t steps = 0;
    for (std::size_t k = 0; k < ports.size(); ++k) {
      staged.push_back(columnSamples(columns[k], *ports[k].type, portLabel("in", k, ports[k].name)));
      steps = staged.back().size();
    }
    if (ports.empty()) throw py::value_error(b.name() + ": a block without inputs runs with steps=N");
    return runSteps(b, staged, steps, logState);
  }

  py::tuple runWithoutInputs(std::size_t steps, bool logState) {
    LiveBlock& b = live();
    if (!b.inputs().empty()) throw py::value_error(b.name() + ": expected input rows, not a step count");
    return runSteps(b, {}, steps, logState);
  }

  py::dict state() {
    py::dict leaves;
    for (const auto& leaf : block_->stateLeaves()) {
      leaves[py::str(leaf.path)] = sampleToPython(*sfb::blockhost::sampleType(leaf.dataTypeId), block_->leafSample(leaf));
    }
    return leaves;
  }

  std::unique_ptr<LiveBlock> block_;

 private:
  py::tuple runSteps(LiveBlock& b, const std::vector<std::vector<std::uint64_t>>& staged, std::size_t steps, bool logState) {
    const auto& outs = b.outputs();
    const auto& leaves = b.stateLeaves();
    std::vector<py::array> outArrays;
    std::vector<char*> outData;
    std::vector<std::size_t> outSize;
    const auto add = [&](const SampleType& type) {
      outArrays.emplace_back(dtypeOf(type), std::vector<py::ssize_t>{static_cast<py::ssize_t>(steps)});
      outData.push_back(static_cast<char*>(outArrays.back().mutable_data()));
      outSize.push_back(static_cast<std::size_t>(type.size));
    };
    for (const auto& port : outs) add(*port.type);
    if (logState) {
      for (const auto& leaf : leaves) add(*sfb::blockhost::sampleType(leaf.dataTypeId));
    }
    const std::size_t inputs = staged.size();
    guarded([&] {
      for (std::size_t i = 0; i < steps; ++i) {
        for (std::size_t k = 0; k < inputs; ++k) {
          std::memcpy(b.inputSample(k), &staged[k][i], static_cast<std::size_t>(b.inputs()[k].type->size));
        }
        b.step();
        std::size_t c = 0;
        for (std::size_t k = 0; k < outs.size(); ++k, ++c) std::memcpy(outData[c] + i * outSize[c], b.outputSample(k), outSize[c]);
        if (logState) {
          for (const auto& leaf : leaves) {
            std::memcpy(outData[c] + i * outSize[c], b.leafSample(leaf), outSize[c]);
            ++c;
          }
        }
      }
    });
    py::list outputs;
    for (std::size_t k = 0; k < outs.size(); ++k) outputs.append(outArrays[k]);
    py::list states;
    if (logState) {
      for (std::size_t k = 0; k < leaves.size(); ++k) states.append(outArrays[outs.size() + k]);
    }
    return py::make_tuple(outputs, states);
  }
};

py::list portList(const std::vector<sfb::runtime::Port>& ports) {
  py::list list;
  for (const auto& p : ports) list.append(py::make_tuple(p.name, numpyName(p.type->id)));
  return list;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Live blocks of the block set, driven through the host core.";
  gBlockError = PyErr_NewExceptionWithDoc("sfblocks.BlockError", "A block reported an error; the message is the block's.",
                                          PyExc_RuntimeError, nullptr);
  if (gBlockError == nullptr) throw py::error_already_set();
  m.attr("BlockError") = py::reinterpret_borrow<py::object>(gBlockError);

  m.def("parameter_names", [](const std::string& module) {
    std::vector<std::string> names;
    if (const auto* info = sfb::blockhost::findBlockInfo(module)) {
      for (const auto& p : info->parameters) names.push_back(p.name);
    }
    return names;
  });

  py::class_<PyBlock>(m, "Block")
      .def(py::init<const std::string&, const std::vector<double>&, const std::string&>(), py::arg("module"),
           py::arg("parameters"), py::arg("folder") = "")
      .def_property_readonly("name", [](PyBlock& b) { return b.block_->name(); })
      .def_property_readonly("inputs", [](PyBlock& b) { return portList(b.block_->inputs()); })
      .def_property_readonly("outputs", [](PyBlock& b) { return portList(b.block_->outputs()); })
      .def_property_readonly("state_leaves",
                             [](PyBlock& b) {
                               py::list list;
                               for (const auto& l : b.block_->stateLeaves()) list.append(py::make_tuple(l.path, numpyName(l.dataTypeId)));
                               return list;
                             })
      .def_property_readonly("parameters", [](PyBlock& b) { return b.block_->dialogValues(); })
      .def_property_readonly("running", [](PyBlock& b) { return b.block_->running(); })
      .def("step", &PyBlock::step)
      .def("run", &PyBlock::run, py::arg("columns"), py::arg("log_state") = false)
      .def("run_steps", &PyBlock::runWithoutInputs, py::arg("steps"), py::arg("log_state") = false)
      .def_property_readonly("state", &PyBlock::state)
      .def("reinit", [](PyBlock& b) { guarded([&] { b.live().reinit(); }); })
      .def("set_parameters", [](PyBlock& b, const std::vector<double>& values) { guarded([&] { b.live().setParameters(values); }); })
      .def("close", [](PyBlock& b) { guarded([&] { b.block_->close(); }); });
}
