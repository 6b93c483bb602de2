"""Writes the tiny ONNX graphs of the tests into the directory given as the argument."""

import pathlib
import sys

from onnx import TensorProto, helper

FLOAT, INT64, UINT8 = TensorProto.FLOAT, TensorProto.INT64, TensorProto.UINT8
DOMAIN = "com.varnel"
value, node, constant = helper.make_tensor_value_info, helper.make_node, helper.make_tensor
directory = pathlib.Path(sys.argv[1])


def write(name, nodes, inputs, constants=(), output_type=FLOAT, output_shape=None):
    graph = helper.make_graph(nodes, name, inputs, [value("y", output_type, output_shape)], list(constants))
    opsets = [helper.make_opsetid("", 13), helper.make_opsetid(DOMAIN, 1)]
    (directory / f"{name}.onnx").write_bytes(helper.make_model(graph, opset_imports=opsets).SerializeToString())


def window(*shape):
    return [value("x", FLOAT, shape), value("length", INT64, [1])]


def pooling(name, features, frames):
    """[1, features, frames] to [1, frames / 4, features]: the mean of every four frames, plus the length."""
    write(name, [
        node("AveragePool", ["x"], ["means"], kernel_shape=[4], strides=[4]),
        node("Transpose", ["means"], ["rows"], perm=[0, 2, 1]),
        node("Cast", ["length"], ["count"], to=FLOAT),
        node("Add", ["rows", "count"], ["y"]),
    ], window(1, features, frames))


def dequant(name, **attributes):
    inputs = [value("codes", UINT8, ["n"]), value("scales", FLOAT, ["s"]), value("offsets", FLOAT, ["o"])]
    write(name, [node("Dequant", ["codes", "scales", "offsets"], ["y"], domain=DOMAIN, **attributes)], inputs)


def tone_net(name, frames, per_logit, heard, bias):
    """Hears tones as tokens: [1, 80, frames] of log mel energies to [1, frames / per_logit, len(bias)] of log
    probabilities. A frame's energies become a distribution over the mel bands; the share of each of the len(heard)
    equal groups of bands is the score of the outputs that its entry of heard lists, plus the bias of each output.
    With three groups, the blank's bias of a half is beaten by a tone's group, and not by silence's."""
    outputs = len(bias)
    groups = len(heard)
    bands = [[1.0 if output in heard[band * groups // 80] else 0.0 for output in range(outputs)] for band in range(80)]
    flat = [weight for row in bands for weight in row]
    write(name, [
        node("Mul", ["x", "sharpness"], ["sharp"]),
        node("Softmax", ["sharp"], ["shares"], axis=1),
        node("Transpose", ["shares"], ["rows"], perm=[0, 2, 1]),
        node("MatMul", ["rows", "bands"], ["scores"]),
        node("Add", ["scores", "bias"], ["logits"]),
        node("Reshape", ["logits", "blocks"], ["grouped"]),
        node("ReduceMean", ["grouped"], ["pooled"], axes=[2], keepdims=0),
        node("Mul", ["pooled", "scale"], ["scaled"]),
        node("LogSoftmax", ["scaled"], ["y"], axis=2),
    ], window(1, 80, frames), [
        constant("sharpness", FLOAT, [], [3.0]),
        constant("bands", FLOAT, [80, outputs], flat),
        constant("bias", FLOAT, [outputs], bias),
        constant("blocks", INT64, [4], [1, frames // per_logit, per_logit, outputs]),
        constant("scale", FLOAT, [], [20.0]),
    ], output_shape=[1, frames // per_logit, outputs])


def tone_words(name, frames, per_logit):
    """Hears the three tones as "set", "an" and, in the highest third, both "timer" and, a little more softly,
    "alarm": outputs of the 67 tokens of the token language model (positions 46, 7, 55 and 6) and the blank."""
    bias = [0.0] * 68
    bias[6] = -0.0025
    bias[67] = 0.5
    tone_net(name, frames, per_logit, [[46], [7], [55, 6]], bias)


directory.mkdir(parents=True, exist_ok=True)
identity = [node("Identity", ["x"], ["y"])]

pooling("pool_fixed", "features", 16)
pooling("pool_dynamic", "features", "frames")
tone_net("tone_tokens", 64, 4, [[0], [1], [2]], [0.0, 0.0, 0.0, 0.5])
tone_words("tone_words", 64, 4)
# Six tones, each one token of six, for sentences of up to six different words.
tone_net("tone_six", 64, 4, [[0], [1], [2], [3], [4], [5]], [0.0] * 6 + [0.5])
write("identity", identity, window(1, 2, "frames"))
write("one_input", identity, window(1, 2, 16)[:1])
write("rank_two", identity, window(2, 16))
write("sequence", [node("ConcatFromSequence", ["x"], ["y"], axis=0)],
      [helper.make_tensor_sequence_value_info("x", FLOAT, None), value("length", INT64, [1])])
write("integers", [node("Cast", ["x"], ["y"], to=INT64)], window(1, 2, 16), output_type=INT64)
write("failing", [node("Gather", ["x", "length"], ["y"], axis=2)], window(1, "features", 16))
write("huge_window", identity, window(1, 80, 2**40))
# The pooling graph's shape, all of it 0 / 0.
write("not_finite", [
    node("AveragePool", ["x"], ["means"], kernel_shape=[4], strides=[4]),
    node("Transpose", ["means"], ["rows"], perm=[0, 2, 1]),
    node("Sub", ["rows", "rows"], ["zeros"]),
    node("Div", ["zeros", "zeros"], ["y"]),
], window(1, "features", 16))

write("slice_pe", [node("SlicePE", ["start", "end"], ["y"], domain=DOMAIN, d_model=6)],
      [value("start", INT64, [1]), value("end", INT64, [1])])
for bits in (4, 5, 6):
    for axis in (0, 1):
        dequant(f"dequant_{bits}_{axis}", bits=bits, axis=axis, dim=[3, 7])
dequant("dequant_seven_bits", bits=7, axis=0, dim=[3, 7])
dequant("dequant_no_columns", bits=4, axis=1, dim=[3])
dequant("dequant_zero", bits=4, axis=0, dim=[0, 7])
dequant("dequant_no_axis", bits=4, dim=[3, 7])


def bert(name, tokens, intents, entities, slot_type=FLOAT, length="n"):
    """A BERT-shaped model that is easy to check: each token's slot logits are its row of a table, and the intent
    logits are the sum of the rows of another table over the tokens that the mask lets in. Both tables follow
    bert_logit(), which the tests compute too. The inputs are `length` tokens long, any length by default."""
    def table(columns, kind):
        return [bert_logit(kind, token, column) for token in range(tokens) for column in range(columns)]

    nodes = [
        node("Gather", ["slot_table", "input_ids"], ["slots"], axis=0),
        node("Gather", ["intent_table", "input_ids"], ["rows"], axis=0),
        node("Cast", ["attention_mask"], ["weights"], to=FLOAT),
        node("Unsqueeze", ["weights", "last"], ["column"]),
        node("Mul", ["rows", "column"], ["masked"]),
        node("ReduceSum", ["masked", "second"], ["intent_logits"], keepdims=0),
        node("Cast", ["slots"], ["slot_logits"], to=slot_type),
    ]
    ids = [value("input_ids", INT64, [1, length]), value("attention_mask", INT64, [1, length])]
    outputs = [value("intent_logits", FLOAT, [1, intents]), value("slot_logits", slot_type, [1, length, entities])]
    graph = helper.make_graph(nodes, name, ids, outputs, [
        constant("slot_table", FLOAT, [tokens, entities], table(entities, 0)),
        constant("intent_table", FLOAT, [tokens, intents], table(intents, 1)),
        constant("last", INT64, [1], [2]),
        constant("second", INT64, [1], [1]),
    ])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    (directory / f"{name}.onnx").write_bytes(model.SerializeToString())


def bert_logit(kind, token, column):
    return float(((token * (7 if kind == 0 else 5) + column * (3 if kind == 0 else 2) + kind) % 11) - 5) * 1.5


bert("bert", 16, 3, 4)
bert("bert_int_slots", 16, 3, 4, slot_type=INT64)
bert("bert_fixed", 16, 3, 4, length=12)
