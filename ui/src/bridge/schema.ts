// Shapes of the values exchanged with the host, written once as data: each
// shape is a JSON Schema document (the subset below) that also carries the
// TypeScript type it describes. The command table (commands.ts) is built from
// them; the page takes its argument and answer types from the table, and the
// host-side contract test reads the same shapes from commands.json.

/** The JSON Schema subset the table uses. */
export type JsonSchema =
  | { type: "string" | "boolean" | "null" }
  | { type: "integer"; format?: IntegerFormat }
  | { type: "number" }
  | { enum: readonly (string | number | boolean)[] }
  | { type: "array"; items: JsonSchema }
  | { type: "object"; properties: Record<string, JsonSchema>; required: string[]; additionalProperties: false }
  | { type: "object"; additionalProperties: JsonSchema }
  | { anyOf: JsonSchema[] }
  | Record<string, never>;

/** How the host decodes an integer argument. */
export type IntegerFormat = "u16" | "u32" | "u64" | "i64";

/** A shape: its JSON Schema, and (for the compiler only) the type it stands for. */
export interface Shape<T> {
  readonly schema: JsonSchema;
  readonly __type?: T;
}

/** A member that may be left out (and, for arguments, sent as null). */
export interface OptionalShape<T> {
  readonly optional: Shape<T>;
}

export type TypeOf<S> = S extends Shape<infer T> ? T : never;

type Members = Record<string, Shape<unknown> | OptionalShape<unknown>>;
type RequiredKeys<M extends Members> = { [K in keyof M]: M[K] extends OptionalShape<unknown> ? never : K }[keyof M];
type OptionalKeys<M extends Members> = Exclude<keyof M, RequiredKeys<M>>;
type MemberType<S> = S extends OptionalShape<infer T> ? T : S extends Shape<infer T> ? T : never;
type Flat<T> = { [K in keyof T]: T[K] } & {};

/** The type of a record with these members; optional ones may also be null when `nullable`. */
export type RecordOf<M extends Members, OptionalNull = never> = Flat<
  { [K in RequiredKeys<M>]: MemberType<M[K]> } & { [K in OptionalKeys<M>]?: MemberType<M[K]> | OptionalNull }
>;

const shape = <T>(schema: JsonSchema): Shape<T> => ({ schema });

export const string = shape<string>({ type: "string" });
export const boolean = shape<boolean>({ type: "boolean" });
export const nul = shape<null>({ type: "null" });
/** Any JSON value. */
export const any = shape<unknown>({});
/** A JSON number that may have a fraction. */
export const number = shape<number>({ type: "number" });

/** A whole number; `format` is the host decoder's range for an argument. */
export function integer(format?: IntegerFormat): Shape<number> {
  return shape<number>(format ? { type: "integer", format } : { type: "integer" });
}

/** One of the given texts. */
export function oneOf<const L extends string>(...values: L[]): Shape<L> {
  return shape<L>({ enum: values });
}

export function array<T>(items: Shape<T>): Shape<T[]> {
  return shape<T[]>({ type: "array", items: items.schema });
}

export function nullable<T>(s: Shape<T>): Shape<T | null> {
  return shape<T | null>({ anyOf: [s.schema, { type: "null" }] });
}

export function union<S extends Shape<unknown>[]>(...shapes: S): Shape<TypeOf<S[number]>> {
  return shape({ anyOf: shapes.map((s) => s.schema) });
}

export function optional<T>(s: Shape<T>): OptionalShape<T> {
  return { optional: s };
}

function membersSchema(members: Members): JsonSchema {
  const properties: Record<string, JsonSchema> = {};
  const required: string[] = [];
  for (const [key, member] of Object.entries(members)) {
    if ("optional" in member) {
      properties[key] = member.optional.schema;
    } else {
      properties[key] = member.schema;
      required.push(key);
    }
  }
  return { type: "object", properties, required, additionalProperties: false };
}

/** A record with exactly these members (answers carry no others). */
export function record<const M extends Members>(members: M): Shape<RecordOf<M>> {
  return shape(membersSchema(members));
}

/** A map from any text to values of one shape. */
export function map<T>(values: Shape<T>): Shape<Record<string, T>> {
  return shape<Record<string, T>>({ type: "object", additionalProperties: values.schema });
}

/** The arguments of a command: optional members may be left out or sent as null or undefined. */
export interface ArgsShape<T> {
  readonly schema: JsonSchema;
  readonly __type?: T;
}

export function args<const M extends Members>(members: M): ArgsShape<RecordOf<M, null | undefined>> {
  return { schema: membersSchema(members) };
}

/** A command without arguments. */
export const noArgs = args({});
