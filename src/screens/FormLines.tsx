/** A form's failure line, announced as an alert, with its diagnostic line under it. */
export function FormLines({ error, detail }: { error: string | null; detail: string | null }) {
  if (!error) return null;
  return (
    <div className="form-lines">
      <div className="err" role="alert">
        {error}
      </div>
      {detail ? <div className="fine detail">{detail}</div> : null}
    </div>
  );
}
